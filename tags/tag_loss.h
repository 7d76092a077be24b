#pragma once
// What a tag write dropped or could not store, one item with its reason:
// a frame a version change cannot carry, an ID3v1 text stored with '?' or
// cut to its field. Every write returns its list with its result, so that
// nothing is lost without the user being told.

#include <string>
#include <vector>

namespace tags {

struct TagLoss {
    std::string item;   // "TDRL", "APIC", "ID3v1 title"
    std::string reason; // "version 2.3 has no such frame; dropped"

    std::string Text() const { return item + ": " + reason; }
    bool operator==(const TagLoss&) const = default;
};

using TagLosses = std::vector<TagLoss>;

} // namespace tags
