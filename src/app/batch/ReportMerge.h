#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace morvellan {

// The reports of the parts of one run (see RunReport), merged into one summary: what the parts
// did together, and every reason the whole is not done: a part that failed files, was
// cancelled or did not end (no summary line), a report that cannot be read, and a part of the
// split that no report is of.
class ReportMerge {
public:
    // Reads the report of one part; name says which in the texts.
    void add(const std::string& name, std::istream& in);
    // A report that could not be opened.
    void addUnreadable(const std::string& name, const std::string& reason);

    // True when every part ended, none failed a file and none is missing.
    bool complete() const;
    // The merged summary and then the problems, a line each.
    std::vector<std::string> lines() const;

private:
    void problem(std::string text) { problems_.push_back(std::move(text)); }
    // Parts of the split without a report or with more than one; reports of different splits.
    std::vector<std::string> splitProblems() const;

    int reports_ = 0;
    int ended_ = 0;
    std::int64_t entries_ = 0;
    std::int64_t failed_ = 0;
    std::int64_t bytes_ = 0;
    std::int64_t longestPart_ = 0; // milliseconds
    std::int64_t allParts_ = 0;
    std::map<std::string, std::int64_t> outcomes_;
    std::map<int, std::map<int, int>> parts_; // N -> K -> reports of that part
    std::vector<std::string> problems_;
};

} // namespace morvellan
