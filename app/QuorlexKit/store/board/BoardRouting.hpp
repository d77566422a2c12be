// Where and how a board task is meant to run: its device, model tier and class, recipe,
// backlog rank and priority. Ordinary records carry it as labels; the app's own importer writes
// it as field lines under a "D1" header, read by their position in the record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Enumerations.hpp"
#include "store/board/BoardCatalog.hpp"

namespace quorlex::store {

struct BoardRouting {
    std::optional<std::string> deviceID;
    std::optional<std::string> deviceName;
    std::optional<ModelClass> modelClass;
    std::optional<ModelTier> tier;
    std::optional<std::string> recipe;
    std::optional<double> backlogRank;  // finite when present
    std::optional<std::int64_t> priority;
    bool operator==(const BoardRouting&) const = default;

    // `lines` are a source record's lines (empty for any other record); `deviceNames` maps
    // device ids to their names.
    static BoardRouting of(const std::map<std::string, std::string>& labels,
                           const std::vector<std::string>& lines,
                           const std::map<std::string, std::string>& deviceNames = {});
    // The routing of a board entry: a source record's text is read line by line.
    static BoardRouting of(const BoardEntry& entry,
                           const std::map<std::string, std::string>& deviceNames = {});
    // The value of the field line "<key>: <value>" at `index` (from line 5 on), untrimmed.
    static std::optional<std::string> lineValue(const std::string& key, std::size_t index,
                                                const std::vector<std::string>& lines);

    // "<name> · <id>", or the id alone when there is no other name.
    std::optional<std::string> deviceLabel() const;
    // The name, else a UUID's first eight characters, else the id.
    std::optional<std::string> compactDeviceLabel() const;
};

// The text when it is a routing identifier: 1 to 128 bytes of ASCII letters, digits, ".", "-",
// "_" and ":", starting with a letter or digit.
std::optional<std::string> routingToken(const std::optional<std::string>& text);

}  // namespace quorlex::store
