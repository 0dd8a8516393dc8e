// mindlot-que check's quality gate: what a pack holds rather than how the
// door reads it. Over all the questions given together (a pack's files, or
// every source named at once) it finds a question asked twice (the same
// text; the same words once case, accents, punctuation and small words are
// set aside; or, with the same right answer, mostly the same words or all
// the words of one within the other), two answers of one question that
// read the same, a right answer that gives itself away by its length or
// its form, an answer wider than the door shows it, one word spelt two
// ways among a question's answers, and a category that holds more than
// its share of the pack. querelated then notes the pairs of questions,
// sharing no key, that may give each other away.
//
// Words are compared folded: code page 437 letters to lower case and
// accents dropped (Brasília and Brasilia are one word), digits kept, every
// other byte a break between words.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "que.h"

namespace {

// Pairs of questions compared word by word in the last run, for the tests.
size_t g_compared = 0;

// The unaccented lower-case ASCII letter of each code page 437 byte from
// 0x80 to 0xA5 (the accented letters), '$' for the currency signs among
// them, which are no letter; æ and Æ are two letters, done in words().
const char kFold[0xA6 - 0x80 + 1] = "cueaaaaceeeiiiaae$$ooouuyou$$$$faiounn";

// Words that do not tell one question from another.
const std::set<std::string>& smallwords() {
  static const std::set<std::string> s = {
      "a",    "an",   "the",   "of",   "in",    "on",  "at",   "to",    "for",    "by",
      "from", "with", "and",   "or",   "is",    "are", "was",  "were",  "be",     "been",
      "does", "do",   "did",   "what", "which", "who", "whom", "whose", "its",    "it",
      "this", "that", "these", "as",   "has",   "had", "have", "name",  "called", "s"};
  return s;
}

char foldbyte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<char>(c);
  if (c >= 0x80 && c <= 0xA5) {
    char f = kFold[c - 0x80];
    return f >= 'a' && f <= 'z' ? f : 0;
  }
  return 0;
}

// The folded words of a text.
std::vector<std::string> words(const std::string& cp437) {
  std::vector<std::string> w;
  std::string cur;
  for (char ch : cp437) {
    unsigned char c = static_cast<unsigned char>(ch);
    char f = foldbyte(c);
    if (c == 0x91 || c == 0x92) {  // æ, Æ
      cur += "ae";
    } else if (f) {
      cur += f;
    } else if (!cur.empty()) {
      w.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) w.push_back(cur);
  return w;
}

std::string joined(const std::vector<std::string>& w) {
  std::string s;
  for (const auto& x : w) s += (s.empty() ? "" : " ") + x;
  return s;
}

// A right answer as questions are compared by it: folded, without the
// articles ("A murder" and "murder" are one answer).
std::string answerkey(const std::string& cp437) {
  std::vector<std::string> w;
  for (const auto& x : words(cp437))
    if (x != "a" && x != "an" && x != "the") w.push_back(x);
  return joined(w.empty() ? words(cp437) : w);
}

// The words that carry a question's meaning, each once.
std::set<std::string> meaningwords(const std::string& cp437) {
  std::set<std::string> s;
  for (const auto& w : words(cp437))
    if (!smallwords().count(w)) s.insert(w);
  return s;
}

// The share of words two sets have in common (Jaccard index), in percent.
unsigned overlap(const std::set<std::string>& a, const std::set<std::string>& b) {
  size_t common = 0;
  for (const auto& w : a) common += b.count(w);
  size_t all = a.size() + b.size() - common;
  return all ? static_cast<unsigned>(common * 100 / all) : 0;
}

// Whether every word of small is in big.
bool contains(const std::set<std::string>& big, const std::set<std::string>& small) {
  for (const auto& w : small)
    if (!big.count(w)) return false;
  return !small.empty();
}

void finding(std::vector<std::string>* out, const std::string& place, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

void finding(std::vector<std::string>* out, const std::string& place, const char* fmt, ...) {
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  out->push_back(place + ": " + msg);
}

void duplicates(const std::vector<QueItem>& items, std::vector<std::string>* out) {
  // The small words count where they are all that tells two questions
  // apart ("the symbol In", "the symbol As"), unless the right answer is
  // the same too.
  std::map<std::string, size_t> exact, samewords, sameanswer;
  std::vector<std::set<std::string>> meaning(items.size());
  for (size_t i = 0; i < items.size(); i++) {
    const QueItem& q = items[i];
    auto e = exact.emplace(q.text, i);
    if (!e.second) {
      finding(out, q.place, "the same question as %s", items[e.first->second].place.c_str());
      continue;
    }
    std::vector<std::string> all = words(q.text), w;
    for (const auto& x : all)
      if (!smallwords().count(x)) w.push_back(x);
    std::string answer = answerkey(q.answers[q.right - 1]);
    auto f = samewords.emplace(joined(all), i);
    if (f.second) f = sameanswer.emplace(joined(w) + "\x1f" + answer, i);
    if (!f.second) {
      finding(out, q.place, "nearly the same question as %s (the same words)",
              items[f.first->second].place.c_str());
      continue;
    }
    meaning[i] = meaningwords(q.text);
  }
  // The words of a pattern that many questions share ("capital", "symbol")
  // say nothing about whether two of them ask the same.
  std::map<std::string, size_t> uses;
  for (const auto& m : meaning)
    for (const auto& w : m) uses[w]++;
  size_t common = std::max<size_t>(QUE_PATTERN_USES, items.size() / 100);
  for (auto& m : meaning)
    for (auto it = m.begin(); it != m.end();) it = uses[*it] > common ? m.erase(it) : std::next(it);
  // Two questions can only be near-duplicates when they share a right
  // answer and at least one telling word, so each is compared only with
  // the earlier ones found under its answer and one of its words, in the
  // order they came (the first match is the one reported). No telling word
  // is in more than `common` questions, which keeps this near-linear.
  std::map<std::string, std::vector<size_t>> byword;  // answer \x1f word: questions
  std::vector<size_t> candidates;
  for (size_t i = 0; i < items.size(); i++) {
    const QueItem& q = items[i];
    if (meaning[i].empty()) continue;  // a duplicate found above, or only pattern words
    std::string answer = answerkey(q.answers[q.right - 1]) + "\x1f";
    candidates.clear();
    for (const auto& w : meaning[i]) {
      auto it = byword.find(answer + w);
      if (it != byword.end())
        candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (size_t j : candidates) {
      g_compared++;
      unsigned o = overlap(meaning[i], meaning[j]);
      if (o >= QUE_NEAR_OVERLAP) {
        finding(out, q.place,
                "nearly the same question as %s (%u %% of the words and the same answer)",
                items[j].place.c_str(), o);
        break;
      }
      // "a group of crows" inside "the collective noun for a group of crows"
      if (contains(meaning[i], meaning[j]) || contains(meaning[j], meaning[i])) {
        finding(out, q.place,
                "nearly the same question as %s (all the words of one in the other, and the "
                "same answer)",
                items[j].place.c_str());
        break;
      }
    }
    for (const auto& w : meaning[i]) byword[answer + w].push_back(i);
  }
}

void answers(const QueItem& q, std::vector<std::string>* out) {
  std::string folded[4];
  for (int a = 0; a < 4; a++) {
    folded[a] = joined(words(q.answers[a]));
    if (folded[a].empty()) folded[a] = q.answers[a];
    for (int b = 0; b < a; b++)
      if (folded[a] == folded[b]) {
        finding(out, q.place, "answers %d and %d read the same (\"%s\")", b + 1, a + 1,
                q.answers[b].c_str());
        break;
      }
  }
}

// A right answer at least twice as long as its distractors on average, or
// at most half as long, and differing from that average by a good number
// of characters: a caller who knows nothing picks it by its look.
void lengths(const QueItem& q, std::vector<std::string>* out) {
  size_t right = q.answers[q.right - 1].size(), others = 0;
  for (int a = 0; a < 4; a++)
    if (a != q.right - 1) others += q.answers[a].size();
  double mean = static_cast<double>(others) / 3;
  double r = static_cast<double>(right);
  if (r >= 2 * mean && r - mean >= QUE_LENGTH_GAP)
    finding(out, q.place, "the right answer is %zu characters, the others %.0f on average", right,
            mean);
  else if (2 * r <= mean && mean - r >= QUE_LENGTH_GAP)
    finding(out, q.place, "the right answer is %zu characters, the others %.0f on average", right,
            mean);
}

// An answer wider than the door's line leaves it after " <n> ".
void widths(const QueItem& q, std::vector<std::string>* out) {
  for (int a = 0; a < 4; a++)
    if (q.answers[a].size() > QUE_ANSWER_MAX)
      finding(out, q.place, "answer %d is %zu characters; after \" <%d> \" the door shows %zu",
              a + 1, q.answers[a].size(), a + 1, QUE_ANSWER_MAX);
}

// A word as its spellings meet: "disc" and "disk", "colour" and "color",
// "centre" and "center", "organise" and "organize", "Marvel" and "Marvell"
// come out the same.
std::string spelling(const std::string& w) {
  std::string s;
  for (size_t i = 0; i < w.size(); i++) {
    char c = w[i] == 'k' ? 'c' : w[i] == 'z' ? 's' : w[i];
    if (w.size() > 4 && w.compare(i, 3, "our") == 0) {
      s += "or";
      i += 2;
      continue;
    }
    if ((c == 'a' || c == 'o') && i + 1 < w.size() && w[i + 1] == 'e' && i > 0) continue;
    if (!s.empty() && s.back() == c) continue;
    s += c;
  }
  if (s.size() > 3 && s.compare(s.size() - 2, 2, "re") == 0) s.replace(s.size() - 2, 2, "er");
  return s;
}

// One word spelt two ways across the answers of a question: the one spelt
// apart stands out, or the question teaches a spelling it marks wrong.
void spellings(const QueItem& q, std::vector<std::string>* out) {
  std::map<std::string, std::string> seen;  // spelling: the first word met
  for (int a = 0; a < 4; a++)
    for (const std::string& w : words(q.answers[a])) {
      // Numbers and Roman numerals (VII, VIII) are no spellings.
      if (w.size() < 3 || w.find_first_not_of("ivxlcdm0123456789") == std::string::npos) continue;
      auto it = seen.emplace(spelling(w), w).first;
      if (it->second != w) {
        finding(out, q.place, "the answers spell one word two ways (\"%s\", \"%s\")",
                it->second.c_str(), w.c_str());
        return;
      }
    }
}

// The parts of an answer: one, and one more for each " and " or " & " (a
// comma stays within one: "Alfred, Lord Tennyson").
int parts(const std::string& answer) {
  std::string s;
  for (char c : answer) s += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  int n = 1;
  for (const char* sep : {" and ", " & "})
    for (size_t at = s.find(sep); at != std::string::npos; at = s.find(sep, at + 1)) n++;
  return n;
}

// A right answer of two parts or more among distractors of one ("Dull and
// ordinary" among "Muddy", "Heavenly", "Worldwide"), or of one among
// distractors of several: its form alone picks it.
void forms(const QueItem& q, std::vector<std::string>* out) {
  int right = parts(q.answers[q.right - 1]), single = 0, several = 0;
  for (int a = 0; a < 4; a++)
    if (a != q.right - 1) (parts(q.answers[a]) > 1 ? several : single)++;
  if ((right > 1 && single == 3) || (right == 1 && several == 3))
    finding(out, q.place, "the right answer alone has %s part%s", right > 1 ? "several" : "one",
            right > 1 ? "s" : "");
}

void shares(const std::vector<QueItem>& items, unsigned share_max, std::vector<std::string>* out) {
  std::map<std::string, std::vector<size_t>> bycat;
  for (size_t i = 0; i < items.size(); i++)
    if (!items[i].category.empty()) bycat[items[i].category].push_back(i);
  if (bycat.size() < 2) return;  // one category cannot outweigh others
  for (const auto& [cat, list] : bycat) {
    if (list.size() * 100 <= share_max * items.size()) continue;
    finding(out, items[list[0]].place,
            "the category \"%s\" holds %zu of the %zu questions (%zu %%), more than %u %%",
            cat.c_str(), list.size(), items.size(), list.size() * 100 / items.size(), share_max);
  }
}

}  // namespace

void quequality(const std::vector<QueItem>& items, unsigned share_max,
                std::vector<std::string>* findings) {
  g_compared = 0;
  duplicates(items, findings);
  for (const QueItem& q : items) {
    answers(q, findings);
    widths(q, findings);
    spellings(q, findings);
    if (q.right >= 1 && q.right <= 4) {
      lengths(q, findings);
      forms(q, findings);
    }
  }
  shares(items, share_max, findings);
}

size_t quequalitypairs() {
  return g_compared;
}

namespace {

// Whether the words of small stand in big one after another.
bool phrasein(const std::vector<std::string>& big, const std::vector<std::string>& small) {
  if (small.empty() || small.size() > big.size()) return false;
  for (size_t i = 0; i + small.size() <= big.size(); i++)
    if (std::equal(small.begin(), small.end(), big.begin() + static_cast<long>(i))) return true;
  return false;
}

bool year(const std::string& w) {
  if (w.size() < 3 || w.size() > 4) return false;
  for (char c : w)
    if (c < '0' || c > '9') return false;
  return w[0] != '0';
}

bool sharekey(const QueItem& a, const QueItem& b) {
  for (const auto& k : a.keys)
    if (std::find(b.keys.begin(), b.keys.end(), k) != b.keys.end()) return true;
  return false;
}

}  // namespace

void querelated(const std::vector<QueItem>& items, std::vector<std::string>* notes) {
  // The telling words of each question with its right answer: the pattern
  // words left out, as the duplicates leave them.
  size_t n = items.size();
  std::vector<std::vector<std::string>> text(n), answer(n);
  std::vector<std::set<std::string>> told(n);
  std::map<std::string, size_t> uses;
  for (size_t i = 0; i < n; i++) {
    const QueItem& q = items[i];
    text[i] = words(q.text);
    if (q.right >= 1 && q.right <= 4) {
      std::string key = answerkey(q.answers[q.right - 1]);
      for (size_t at = 0; at < key.size();) {
        size_t sp = key.find(' ', at);
        if (sp == std::string::npos) sp = key.size();
        answer[i].push_back(key.substr(at, sp - at));
        at = sp + 1;
      }
    }
    told[i] = meaningwords(q.text);
    for (const auto& w : answer[i])
      if (!smallwords().count(w)) told[i].insert(w);
    for (const auto& w : meaningwords(q.text)) uses[w]++;
  }
  size_t common = std::max<size_t>(QUE_PATTERN_USES, n / 100);
  // Each pair is found through what it shares, never by trying all pairs:
  // the questions under each year and telling word together, and under
  // each right answer that holds a telling word, looked up by the runs of
  // words of every text. The first reason found for a pair is the one told.
  std::map<std::pair<size_t, size_t>, std::string> found;
  auto pair = [&](size_t a, size_t b, const std::string& why) {
    if (a == b || sharekey(items[a], items[b])) return;
    found.emplace(std::make_pair(std::min(a, b), std::max(a, b)), why);
  };
  std::map<std::string, std::vector<size_t>> byyearword, byanswer;
  size_t longest = 0;
  for (size_t i = 0; i < n; i++) {
    for (const auto& y : told[i]) {
      if (!year(y)) continue;
      for (const auto& w : told[i])
        if (!year(w) && uses[w] <= common) byyearword[y + "\x1f" + w].push_back(i);
    }
    // An answer of pattern words alone ("Water") is in too many texts to tell.
    bool telling = false;
    for (const auto& w : answer[i]) telling |= !smallwords().count(w) && uses[w] <= common;
    if (!telling) continue;
    byanswer[joined(answer[i])].push_back(i);
    longest = std::max(longest, answer[i].size());
  }
  for (const auto& [yw, list] : byyearword) {
    std::string why = "the year " + yw.substr(0, yw.find('\x1f')) + " and \"" +
                      yw.substr(yw.find('\x1f') + 1) + "\" in both";
    for (size_t a = 0; a < list.size(); a++)
      for (size_t b = 0; b < a; b++) pair(list[b], list[a], why);
  }
  // The right answer of each in the other's text (the capital of France;
  // Paris, the capital of which country), numbers too (the wall of AD 122;
  // Hadrian's Wall, begun in which year).
  for (size_t i = 0; i < n; i++)
    for (size_t at = 0; at < text[i].size(); at++) {
      std::string run;
      for (size_t len = 1; len <= longest && at + len <= text[i].size(); len++) {
        run += (len > 1 ? " " : "") + text[i][at + len - 1];
        auto it = byanswer.find(run);
        if (it == byanswer.end()) continue;
        for (size_t j : it->second)
          if (j != i && phrasein(text[j], answer[i]))
            pair(i, j, "the answer of each in the text of the other");
      }
    }
  // In the order of the later question of each pair, as the findings go.
  std::vector<std::pair<std::pair<size_t, size_t>, const std::string*>> order;
  for (const auto& [ab, why] : found) order.push_back({{ab.second, ab.first}, &why});
  std::sort(order.begin(), order.end());
  for (const auto& [ba, why] : order)
    notes->push_back(items[ba.first].place + ": note: this and " + items[ba.second].place +
                     " may give each other away (" + *why + "); a shared key keeps them apart");
}
