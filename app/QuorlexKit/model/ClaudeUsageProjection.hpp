// Reduces a walk of the provider's account or usage page, one accessibility element at a time
// in document order, to the rows a usage reader needs: the settings dialog and its navigation,
// usage headings, limit and reset texts, the meters, Refresh, the reset offers with their
// money-speaking controls marked as purchases, and the account page's organization id.
// Nothing on Linux walks another app's accessibility tree, so nothing feeds it here; it is kept
// as plain code so the rules stand tested for a caller that can.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorlex {

class ClaudeUsageProjection {
  public:
    using Labels = std::map<std::string, std::string>;

    // "account" reads the account page; any other page the usage page.
    explicit ClaudeUsageProjection(std::string page);

    // The row to keep for this element, or none to drop it. One projection serves one walk.
    std::optional<nlohmann::json> row(const std::string& path, const std::string& role,
                                      const std::string& subrole, const Labels& labels, bool enabled);

  private:
    std::optional<nlohmann::json> navigationRow(const std::string& path, const std::string& role,
                                                const Labels& labels, bool enabled) const;
    nlohmann::json accountRow(nlohmann::json row, const std::string& role, const Labels& labels);
    nlohmann::json usageRow(nlohmann::json row, const std::string& path, const std::string& role,
                            const std::string& subrole, const Labels& labels);
    void headingTitle(nlohmann::json& row, const Labels& labels);

    std::string page_;
    std::optional<std::string> settings_;
    std::optional<std::string> navigation_;
    bool resetSection_ = false;
    std::optional<std::string> offer_;
    int organizationRows_ = 0;
};

}  // namespace quorlex
