#include "app/batch/ReportMerge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace morvellan {

namespace {

// As many parts as a split can have ("--shard K/N").
constexpr int MaxShards = 100000;

// A count of a summary: a whole number from 0 to 10^15, else 0 (a damaged or foreign file).
std::int64_t Number(const QJsonValue& value)
{
    const double number = value.toDouble();
    return number >= 0 && number <= 1e15 ? static_cast<std::int64_t>(number) : 0;
}

std::int64_t Count(const QJsonObject& object, const char* key)
{
    return Number(object.value(QLatin1String(key)));
}

std::string Seconds(std::int64_t milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

} // namespace

void ReportMerge::add(const std::string& name, std::istream& in)
{
    ++reports_;
    std::int64_t lineNumber = 0;
    std::int64_t entryLines = 0;
    bool summarised = false;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue; // blanks that moved a line to a page of its own, or end a killed run
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
        if (!document.isObject() || summarised) {
            problem(name + ": line " + std::to_string(lineNumber) +
                    (summarised ? " follows the summary line" : " is not a record"));
            return;
        }
        const QJsonObject object = document.object();
        if (!object.contains(QLatin1String("summary"))) {
            ++entryLines;
            continue;
        }
        summarised = true;
        const QJsonObject summary = object.value(QLatin1String("summary")).toObject();
        ++ended_;
        entries_ += Count(summary, "entries");
        const std::int64_t failed = Count(summary, "failed");
        failed_ += failed;
        bytes_ += Count(summary, "bytes_written");
        const std::int64_t milliseconds = Count(summary, "milliseconds");
        longestPart_ = std::max(longestPart_, milliseconds);
        allParts_ += milliseconds;
        const QJsonObject outcomes = summary.value(QLatin1String("outcomes")).toObject();
        for (auto it = outcomes.begin(); it != outcomes.end(); ++it)
            outcomes_[it.key().toStdString()] += Number(it.value());
        const QJsonArray part = summary.value(QLatin1String("part")).toArray();
        const int k = part.size() == 2 ? part.at(0).toInt() : 0;
        const int n = part.size() == 2 ? part.at(1).toInt() : 0;
        if (k >= 1 && k <= n && n <= MaxShards)
            ++parts_[n][k];
        else
            problem(name + ": the summary names no part of a split");
        if (failed > 0)
            problem(name + ": " + std::to_string(failed) + " failed");
        if (summary.value(QLatin1String("cancelled")).toBool())
            problem(name + ": the run was cancelled");
        if (Count(summary, "entries") != entryLines)
            problem(name + ": " + std::to_string(entryLines) + " entry lines, but the summary counts " +
                    std::to_string(Count(summary, "entries")));
    }
    if (!summarised)
        problem(name + ": no summary line, the run did not end (" + std::to_string(entryLines) +
                (entryLines == 1 ? " entry" : " entries") + " recorded)");
}

void ReportMerge::addUnreadable(const std::string& name, const std::string& reason)
{
    ++reports_;
    problem(name + ": cannot be read: " + reason);
}

bool ReportMerge::complete() const
{
    return problems_.empty() && splitProblems().empty();
}

std::vector<std::string> ReportMerge::splitProblems() const
{
    if (parts_.size() > 1) {
        std::string splits;
        for (const auto& [n, found] : parts_)
            splits += (splits.empty() ? "" : " and ") + std::to_string(n);
        return {"the reports are of different splits (into " + splits + " parts)"};
    }
    std::vector<std::string> problems;
    for (const auto& [n, found] : parts_) {
        std::string missing;
        int missingCount = 0;
        for (int k = 1; k <= n; ++k) {
            const auto seen = found.find(k);
            if (seen == found.end() && ++missingCount <= 20)
                missing += (missing.empty() ? "" : ", ") + std::to_string(k);
            else if (seen != found.end() && seen->second > 1)
                problems.push_back("part " + std::to_string(k) + "/" + std::to_string(n) + ": " +
                                   std::to_string(seen->second) + " reports");
        }
        if (missingCount > 0)
            problems.push_back(std::to_string(missingCount) + " of the " + std::to_string(n) +
                               " parts " + (missingCount == 1 ? "has" : "have") + " no report: " + missing + (missingCount > 20 ? ", ..." : ""));
    }
    return problems;
}

std::vector<std::string> ReportMerge::lines() const
{
    std::string outcomes;
    for (const auto& [name, count] : outcomes_)
        outcomes += (outcomes.empty() ? ": " : ", ") + name + " " + std::to_string(count);
    std::vector<std::string> lines{
        std::to_string(reports_) + (reports_ == 1 ? " report, " : " reports, ") + std::to_string(ended_) +
            " ended: " + std::to_string(entries_) + " entries" + outcomes,
        std::to_string(failed_) + " failed, " + std::to_string(bytes_) + " bytes written, longest part " +
            Seconds(longestPart_) + ", all parts " + Seconds(allParts_)};
    lines.insert(lines.end(), problems_.begin(), problems_.end());
    const std::vector<std::string> split = splitProblems();
    lines.insert(lines.end(), split.begin(), split.end());
    return lines;
}

} // namespace morvellan
