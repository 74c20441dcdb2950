// The format-neutral side of EffectInstance: telling the formats apart by their source,
// and opening each through its own side (legacy_instance.cpp, lv2_instance.cpp).
#include "effect_formats.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace fxhost {

namespace {

// "scheme:rest" as URIs begin: a letter, then letters, digits, '+', '-' or '.', and a
// colon with something after it. A scheme of one letter is a drive ("C:\..."), not a URI.
bool looksLikeUri(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon < 2 || colon + 1 == text.size()) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool endsWithBundleExtension(std::string text) {
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    const std::string extension = ".lv2";
    return text.size() > extension.size() &&
           text.compare(text.size() - extension.size(), extension.size(), extension) == 0;
}

} // namespace

const char* formatName(Format format) {
    switch (format) {
    case Format::Legacy:
        return "legacy";
    case Format::Lv2:
        return "LV2";
    }
    return "?";
}

namespace detail {

Lv2Source lv2SourceKind(const std::string& source) {
    if (source.empty()) return Lv2Source::None;
    std::error_code error;
    const auto status = std::filesystem::status(source, error);
    if (std::filesystem::is_directory(status)) return Lv2Source::Bundle;
    if (std::filesystem::exists(status)) return Lv2Source::None; // a file: a module
    if (endsWithBundleExtension(source)) return Lv2Source::Bundle;
    return looksLikeUri(source) ? Lv2Source::Uri : Lv2Source::None;
}

} // namespace detail

bool isLv2Source(const std::string& source) {
    return detail::lv2SourceKind(source) != detail::Lv2Source::None;
}

std::unique_ptr<EffectInstance> openEffect(const std::string& source,
                                           const InstanceOptions& options) {
    if (!isLv2Source(source)) return detail::openLegacyEffect(source, options);
#if FX_HOST_LV2
    return detail::openLv2Effect(source, options);
#else
    throw LoadError(source +
                    ": names an LV2 plug-in, and this build of the host has no LV2 support "
                    "(it was configured with FX_LV2 off)");
#endif
}

} // namespace fxhost
