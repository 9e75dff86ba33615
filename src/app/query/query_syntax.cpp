#include "app/query/query_syntax.h"

#include <optional>

#include "shared/text.h"

namespace trovano::host {
namespace {

// A piece of the query: a phrase between quotes, or a blank-separated word.
struct Token {
  std::u16string text;
  bool phrase = false;
};

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\u3000';
}

bool OpensPhrase(char16_t c) {
  return c == u'"' || c == u'\u201c';
}
bool ClosesPhrase(char16_t c) {
  return c == u'"' || c == u'\u201d';
}

// Where the quote opened at `open` closes, when a later quote does with some text between.
std::optional<size_t> PhraseEnd(std::u16string_view query, size_t open) {
  for (size_t at = open + 1; at < query.size(); ++at) {
    if (!ClosesPhrase(query[at])) continue;
    if (Trim(query.substr(open + 1, at - open - 1)).empty()) return std::nullopt;
    return at;
  }
  return std::nullopt;
}

// The query cut into phrases and words; a quote that opens no phrase stays in its word.
std::vector<Token> Tokens(std::u16string_view query) {
  std::vector<Token> tokens;
  std::u16string word;
  auto end_word = [&] {
    if (!word.empty()) tokens.push_back({std::move(word), false});
    word.clear();
  };
  for (size_t at = 0; at < query.size(); ++at) {
    const char16_t c = query[at];
    if (OpensPhrase(c)) {
      if (std::optional<size_t> end = PhraseEnd(query, at)) {
        end_word();
        tokens.push_back({std::u16string(Trim(query.substr(at + 1, *end - at - 1))), true});
        at = *end;
        continue;
      }
    }
    if (IsBlank(c)) {
      end_word();
    } else {
      word.push_back(c);
    }
  }
  end_word();
  return tokens;
}

bool IsOr(const Token& token) {
  return !token.phrase && token.text == u"OR";
}

// A word with a minus before it (not a lone minus, nor minuses only).
bool IsExcluded(const Token& token) {
  return !token.phrase && token.text.size() > 1 && token.text[0] == u'-' &&
         token.text.find_first_not_of(u'-') != std::u16string::npos;
}

// A word that OR may join: not a phrase, not excluded, not OR itself.
bool Joinable(const Token& token) {
  return !token.phrase && !IsExcluded(token) && !IsOr(token);
}

void AddWords(std::u16string& words, std::u16string_view text) {
  if (!words.empty()) words.push_back(u' ');
  words += text;
}

}  // namespace

QuerySyntax ReadQuerySyntax(std::u16string_view query) {
  QuerySyntax syntax;
  const std::vector<Token> tokens = Tokens(query);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    // A run "a OR b OR c" of joinable words.
    if (Joinable(token) && i + 2 < tokens.size() && IsOr(tokens[i + 1]) &&
        Joinable(tokens[i + 2])) {
      std::vector<std::u16string> either{token.text};
      while (i + 2 < tokens.size() && IsOr(tokens[i + 1]) && Joinable(tokens[i + 2])) {
        either.push_back(tokens[i + 2].text);
        i += 2;
      }
      syntax.alternatives.push_back(std::move(either));
    } else if (IsExcluded(token)) {
      syntax.excluded.push_back(token.text.substr(token.text.find_first_not_of(u'-')));
    } else {
      if (token.phrase) syntax.phrases.push_back(token.text);
      AddWords(syntax.words, token.text);
    }
  }
  return syntax;
}

}  // namespace trovano::host
