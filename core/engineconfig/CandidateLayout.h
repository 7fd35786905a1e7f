#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sivo {

// How many candidates the engine puts on one page. Written once, globally, as a
// managed block of default.custom.yaml; a scheme-level override is stripped so
// that the global value wins.
class CandidateLayout {
public:
    static constexpr int minPageSize = 3;
    static constexpr int maxPageSize = 9;
    static constexpr int defaultPageSize = 6;
    static constexpr std::string_view beginMarker = "  # >>> Sivo 候选（由「键入」设置生成，手改会被覆盖）";
    static constexpr std::string_view endMarker = "  # <<< Sivo 候选";
    static constexpr std::string_view fileHeader = "# Sivo 维护的 rime 全局补丁（make seed-rime / 「键盘」设置维护）";

    CandidateLayout() = default;
    explicit CandidateLayout(int pageSize) : pageSize_(clamped(pageSize)) {}

    int pageSize() const { return pageSize_; }
    // Every assignment is clamped into 3...9.
    void setPageSize(int pageSize) { pageSize_ = clamped(pageSize); }

    static int clamped(int value);

    // Begin marker, "  menu/page_size: N", end marker.
    std::vector<std::string> blockLines() const;
    // default.custom.yaml with this block merged in.
    std::string merged(std::string_view text) const;
    // wanxiang.custom.yaml without any "menu/page_size" line.
    static std::string strippingSchemaOverride(std::string_view text);

    bool operator==(const CandidateLayout&) const = default;

private:
    int pageSize_ = defaultPageSize;
};

}  // namespace sivo
