/*
 * Maps programmatic identifiers to factories and creates objects through them. Creation, removal
 * and listing go through TheRegistry, which first loads the built-in classes once; registration
 * goes to the bare registry, since it may be part of that loading. A reader-writer lock guards the
 * map, so lookups can run side by side while changes wait their turn.
 */
#include "automation/registry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "automation/builtin_classes.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::automation {
namespace {

struct Registry {
  std::shared_mutex mutex;
  // Keyed by the lower-cased identifier; the value keeps the identifier as registered.
  std::map<std::u16string, std::pair<std::u16string, ObjectFactory>, std::less<>> classes;
};

void RegisterBuiltInClasses() {
#ifdef TROVANO_HAVE_ARBEL
  RegisterSegmentationClasses();
#endif
#ifdef TROVANO_HAVE_TROVANO
  RegisterPageAnalysisClasses();
#endif
#ifdef TROVANO_HAVE_QUILLON
  RegisterSearchClasses();
#endif
#ifdef TROVANO_HAVE_MORVEX
  RegisterIndexStoreClasses();
#endif
#ifdef TROVANO_HAVE_BRISTEL
  RegisterExtractionClasses();
#endif
}

// The registry as it stands, for the registration functions themselves.
Registry& RawRegistry() {
  static Registry registry;
  return registry;
}

// The registry with the built-in classes in it.
Registry& TheRegistry() {
  static std::once_flag built_in;
  // Concurrent first callers wait here until the classes are in. If loading throws, the flag stays
  // unset and the next call tries again.
  std::call_once(built_in, RegisterBuiltInClasses);
  return RawRegistry();
}

}  // namespace

ObjectPtr CreateObject(std::u16string_view prog_id) {
  Registry& registry = TheRegistry();
  ObjectFactory factory;
  {
    // The lock covers the lookup and the copy of the factory, not the call below. A factory may
    // thus use the registry itself without deadlock, and its copy survives if the class is
    // replaced meanwhile.
    std::shared_lock lock(registry.mutex);
    auto found = registry.classes.find(AsciiLower(prog_id));
    if (found == registry.classes.end()) {
      throw Error(ErrorNumber::kCannotCreateObject,
                  "Can't create object: no class is registered as '" + ToUtf8(prog_id) + "'");
    }
    factory = found->second.second;
  }
  return factory();
}

void RegisterClass(std::u16string_view prog_id, ObjectFactory factory) {
  // Using TheRegistry here would make a registration from within the one-time setup wait on
  // itself.
  Registry& registry = RawRegistry();
  std::unique_lock lock(registry.mutex);
  // Replacing an entry also replaces the spelling that RegisteredProgIds reports.
  registry.classes.insert_or_assign(AsciiLower(prog_id),
                                    std::pair{std::u16string(prog_id), std::move(factory)});
}

void UnregisterClass(std::u16string_view prog_id) {
  // Loads the built-in classes first, so one removed here is not added back by a later first use.
  Registry& registry = TheRegistry();
  std::unique_lock lock(registry.mutex);
  auto found = registry.classes.find(AsciiLower(prog_id));
  if (found != registry.classes.end()) registry.classes.erase(found);
}

std::vector<std::u16string> RegisteredProgIds() {
  Registry& registry = TheRegistry();
  std::shared_lock lock(registry.mutex);
  std::vector<std::u16string> ids;
  for (const auto& [key, entry] : registry.classes) ids.push_back(entry.first);
  // The map is ordered by lower-cased key, the result by registered spelling: "a" and "B" come out
  // of the map in that order but are returned as "B", "a".
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace trovano::automation
