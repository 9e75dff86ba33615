// Transaction: not copyable; a moved transaction ends once, by its new owner.
#include "app/store/sqlite.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace trovano::host {
namespace {

static_assert(!std::is_copy_constructible_v<Transaction>);
static_assert(!std::is_copy_assignable_v<Transaction>);

int64_t Rows(Database& db) {
  Statement count(db, "SELECT count(*) FROM t");
  count.Step();
  return count.Int(0);
}

TEST(TransactionTest, AMovedTransactionEndsOnceByItsNewOwner) {
  Database db(":memory:");
  db.Exec("CREATE TABLE t (x INTEGER)");
  {
    Transaction first(db);
    db.Exec("INSERT INTO t VALUES (1)");
    Transaction second(std::move(first));
    // The moved-from one does nothing: neither its destructor nor a Commit ends the
    // transaction that `second` now holds.
    first.Commit();  // NOLINT(bugprone-use-after-move)
    db.Exec("INSERT INTO t VALUES (2)");
    second.Commit();
  }
  EXPECT_EQ(Rows(db), 2);
  {
    Transaction kept(db);
    db.Exec("INSERT INTO t VALUES (3)");
    Transaction moved = std::move(kept);
  }  // rolled back once, by `moved`; `kept` does nothing
  EXPECT_EQ(Rows(db), 2);
  // No transaction is left open: a new one begins.
  Transaction next(db);
  next.Commit();
}

}  // namespace
}  // namespace trovano::host
