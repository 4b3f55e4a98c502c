// Pattern matching over the parts of a path, part by part.
#include "io/path_pattern.h"

#include <vector>

namespace io {

namespace {

std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t slash; (slash = path.find('/', begin)) != std::string::npos; begin = slash + 1) {
    parts.push_back(path.substr(begin, slash - begin));
  }
  parts.push_back(path.substr(begin));
  return parts;
}

char Folded(char c, bool foldCase) {
  return foldCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// One part against one part of a pattern: the usual wildcard walk, going
// back only to the last `*`, so that it takes time in proportion to the
// product of the lengths at most.
bool MatchesPart(const std::string& pattern, const std::string& name, bool foldCase) {
  size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || Folded(pattern[p], foldCase) == Folded(name[n], foldCase))) {
      ++p, ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The pattern parts that may stand at each step of a walk over a path's
// parts: `reached[i]` tells that the first i pattern parts match the parts
// walked so far.
class Walk {
 public:
  Walk(const std::string& pattern, bool foldCase)
      : parts_(PartsOf(pattern)), foldCase_(foldCase), reached_(parts_.size() + 1, false) {
    reached_[0] = true;
    Spread();
  }

  void Take(const std::string& name) {
    std::vector<bool> next(reached_.size(), false);
    for (size_t i = 0; i < parts_.size(); ++i) {
      if (!reached_[i]) continue;
      if (parts_[i] == "**") next[i] = true;  // it takes this part and may take more
      else if (MatchesPart(parts_[i], name, foldCase_)) next[i + 1] = true;
    }
    reached_ = next;
    Spread();
  }

  bool Whole() const { return reached_.back(); }

  // Some pattern part is still to match: a part of any name may follow.
  bool Open() const {
    for (size_t i = 0; i < parts_.size(); ++i) {
      if (reached_[i]) return true;
    }
    return false;
  }

 private:
  // A `**` may take no part at all.
  void Spread() {
    for (size_t i = 0; i < parts_.size(); ++i) {
      if (reached_[i] && parts_[i] == "**") reached_[i + 1] = true;
    }
  }

  const std::vector<std::string> parts_;
  const bool foldCase_;
  std::vector<bool> reached_;
};

}  // namespace

std::string PatternProblem(const std::string& pattern) {
  if (pattern.empty()) return "is empty";
  if (pattern[0] == '/') return "starts with '/'; patterns are relative to LINKDATA/";
  for (const std::string& part : PartsOf(pattern)) {
    if (part.empty()) return "has an empty part (a '/' doubled or at the end)";
    if (part == "." || part == "..") return "has a part '" + part + "'";
  }
  return "";
}

bool MatchesPattern(const std::string& pattern, const std::string& path, bool foldCase) {
  Walk walk(pattern, foldCase);
  for (const std::string& part : PartsOf(path)) walk.Take(part);
  return walk.Whole();
}

bool MayMatchInside(const std::string& pattern, const std::string& folder, bool foldCase) {
  Walk walk(pattern, foldCase);
  for (const std::string& part : PartsOf(folder)) walk.Take(part);
  return walk.Open();
}

}  // namespace io
