// Patterns that choose files of the extracted tree by their path: parts
// separated by '/', where `*` stands for any run of characters within one
// part, `?` for one character, and a part `**` for any number of whole
// parts, none included. A naming rule only: it reads no disk.
#pragma once

#include <string>

namespace io {

// What is wrong with `pattern` as a pattern of paths within a tree: empty,
// starting with '/', an empty part ("a//b", a '/' at the end) or a part
// "." or "..". Empty when it is a pattern.
std::string PatternProblem(const std::string& pattern);

// Whether `path` (parts separated by '/') matches the whole of `pattern`;
// `foldCase` compares ASCII letters without regard to case.
bool MatchesPattern(const std::string& pattern, const std::string& path, bool foldCase);

// Whether some path inside the folder `folder` (parts separated by '/',
// without a '/' at the end) may match `pattern`: false only when none can.
bool MayMatchInside(const std::string& pattern, const std::string& folder, bool foldCase);

}  // namespace io
