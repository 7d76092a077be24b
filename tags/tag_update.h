#pragma once
// Making a file carry exactly the tags it is given: the ID3v2 tag at its
// start and the ID3v1 tag at its end. The only operation that changes the
// contents of an MP3 file.
//
// The ID3v2 tag is written where the old one stands when it fits the old
// tag's room (its frames and zero padding, inside the file, before any
// ID3v1 tag, with no footer after it); otherwise the file is rewritten
// through a temporary copy beside it, which takes the file's place in one
// rename. A tag record equal to what the file holds leaves that tag's bytes
// as they are, and new bytes equal to the old are not written: such a file
// is "untouched" and keeps its modification time. Bytes inside the old
// tag's declared size that are neither a frame nor zero padding (damaged
// frames, or the audio behind a size that claims too much) are never
// dropped: they stay behind the new tag. A tag of a version other than 2.2,
// 2.3 and 2.4 is never written over. The file is never left worse than
// before: on any failure it stays byte for byte as it was.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/safe_file.h"
#include "tags/tag_loss.h"
#include "tags/tag_records.h"
#include "text/codepage.h"

namespace tags {

enum class UpdateOutcome {
    Untouched,      // nothing was written (the tags are already as asked,
                    // nothing to do, or no MP3 data found)
    WrittenInPlace, // the tag regions were overwritten where they stand
    Rewritten,      // the file was rebuilt through a temporary copy
    Failed,         // nothing was changed; `status` says why
};

struct [[nodiscard]] UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::Untouched;
    platform::Status status; // the reason, when outcome is Failed
    std::string note;        // why a file was left untouched, or a remark on success
    // What the write could not store (an ID3v1 text with characters the code
    // page lacks, or cut to its field); empty when nothing was lost.
    TagLosses losses;

    [[nodiscard]] bool ok() const { return outcome != UpdateOutcome::Failed; }
};

enum class UpdateMode {
    Write,
    DryRun, // decide and check everything that can be checked, write nothing
};

// What the caller's own probe of the file found, so that the update does not
// read the file a second time: the file's identity taken before that probe,
// the probe's flags and, with an ID3v2 tag, its declared size. The update
// still checks the open file against all three before it writes.
struct PriorProbe {
    platform::FileIdentity before;
    int flags = 0;
    std::uint32_t id3v2Size = 0;
    // The records as that probe read them, before any change; given, a
    // record equal to the one to write leaves that tag's bytes as they are.
    const Id3v1Tag* id3v1 = nullptr;
    const Id3v2Tag* id3v2 = nullptr;
};

// Where the parts of a file lie, taken from the bytes of the open file: the
// ID3v2 region [0, audioStart), the audio [audioStart, audioEnd) and the
// ID3v1 block [audioEnd, fileSize). The ID3v2 region is what a new tag
// replaces: the old tag's header, frames and zero padding up to the first
// byte that is neither (understoodEnd), and a version 2.4 footer ("3DI")
// behind a tag that is understood whole. Bytes from understoodEnd on that
// the declared size still covers (damaged frames, or audio behind a size
// that claims too much) count as audio: they are kept behind a new tag.
struct TagLayout {
    std::uint64_t fileSize = 0;
    bool hasId3v2 = false;
    std::uint16_t version = 0;       // the old tag's major version
    std::uint32_t room = 0;          // the old tag's declared size R
    bool roomInsideFile = false;     // 10 + R lies before the ID3v1 tag (or the end)
    std::uint64_t understoodEnd = 0; // the first byte of the region not understood
    bool hasFooter = false;          // version 2.4 footer: 10 bytes after the tag
    std::uint64_t audioStart = 0;    // the first byte a new tag leaves as it is
    std::uint64_t audioEnd = 0;      // the ID3v1 tag's start, or the end of the file
    bool hasId3v1 = false;
    std::array<std::uint8_t, 128> oldId3v1{}; // the last 128 bytes, when the file has them
    // The bytes from 0 to 10 + R, but never into the ID3v1 tag.
    std::vector<std::uint8_t> region;
};

platform::Result<TagLayout> ReadTagLayout(const platform::UpdateFile& file);

// What an update is about to write, handed over before the first byte is
// written: the file as read and the regions that will replace its ID3v2
// region and ID3v1 block (an empty newId3v2 and no newId3v1 mean none).
struct TagWritePlan {
    const platform::UpdateFile& file;
    const TagLayout& layout;
    std::span<const std::uint8_t> newId3v2;
    std::optional<std::span<const std::uint8_t>> newId3v1;
};

struct UpdateOptions {
    UpdateMode mode = UpdateMode::Write;
    // Set: the file was probed by the caller just now (see PriorProbe).
    std::optional<PriorProbe> probed;
    // Called (not in a dry run) once the new bytes are known and before
    // anything is written; a failure leaves the file as it is and fails the
    // update with that status. The journal records the step here.
    std::function<platform::Status(const TagWritePlan&)> beforeTagWrite;
    // Called once the file has been read and before anything is written;
    // tests use it to change the file under the update.
    std::function<void()> beforeWrite;
};

// `id3v1` and `id3v2` are the tags the file is to carry; nullptr means no tag
// of that kind (an old one is removed). `id3v2->size` may change (to the old
// tag's room, or enlarged to fit the frames); nothing else in either record
// changes. `tagCodePage` encodes the ID3v1 texts (under Automatic in the
// page Id3v1CodePage chooses) and reads the file's tags.
UpdateResult UpdateTrackTags(const std::string& path, const Id3v1Tag* id3v1, Id3v2Tag* id3v2,
                             const text::TagCodePage& tagCodePage,
                             const UpdateOptions& options = {});

// "untouched", "written", "rewritten", "failed".
const char* UpdateOutcomeName(UpdateOutcome outcome);

} // namespace tags
