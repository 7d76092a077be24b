#include "tags/tag_update.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

#include "platform/safe_file.h"
#include "tags/code_page_decision.h"
#include "tags/id3v1.h"
#include "tags/id3v2_header.h"
#include "tags/id3v2_writer.h"
#include "tags/probe.h"

namespace tags {

namespace {

UpdateResult Failed(platform::Status status)
{
    UpdateResult r;
    r.outcome = UpdateOutcome::Failed;
    r.status = std::move(status);
    if (r.status.ok())
        r.status = platform::Status::Fail("unknown error");
    return r;
}

UpdateResult Done(UpdateOutcome outcome, std::string note = {})
{
    UpdateResult r;
    r.outcome = outcome;
    r.note = std::move(note);
    return r;
}

} // namespace

platform::Result<TagLayout> ReadTagLayout(const platform::UpdateFile& file)
{
    TagLayout l;
    l.fileSize = file.identity().size;

    if (l.fileSize >= kId3v1Size) {
        std::array<std::uint8_t, 3> tagMagic{};
        platform::Status st = file.ReadAt(l.fileSize - kId3v1Size, tagMagic);
        if (!st)
            return st;
        l.hasId3v1 = std::memcmp(tagMagic.data(), "TAG", 3) == 0;
    }
    l.audioEnd = l.hasId3v1 ? l.fileSize - kId3v1Size : l.fileSize;

    std::array<std::uint8_t, kId3v2HeaderSize> head{};
    std::size_t headSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(l.fileSize, head.size()));
    if (headSize > 0) {
        platform::Status st = file.ReadAt(0, std::span(head.data(), headSize));
        if (!st)
            return st;
    }
    if (auto header = ParseId3v2Header(ByteSpan(head.data(), headSize))) {
        l.hasId3v2 = true;
        l.room = header->size;
        l.hasFooter = header->version == 4 && (header->flags & kId3v2Footer);
        const std::uint64_t tagEnd = kId3v2HeaderSize + std::uint64_t{header->size};
        l.roomInsideFile = tagEnd <= l.audioEnd;
        // The footer repeats the header; it is part of the tag, not audio.
        l.audioStart = std::min(tagEnd + (l.hasFooter ? kId3v2HeaderSize : 0), l.audioEnd);
    }
    return l;
}

const char* UpdateOutcomeName(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::Untouched:
        return "untouched";
    case UpdateOutcome::WrittenInPlace:
        return "written";
    case UpdateOutcome::Rewritten:
        return "rewritten";
    case UpdateOutcome::Failed:
        return "failed";
    }
    return "failed";
}

UpdateResult UpdateTrackTags(const std::string& path, const Id3v1Tag* id3v1, Id3v2Tag* id3v2,
                             const text::TagCodePage& tagCodePage, const UpdateOptions& options)
{
    platform::FileIdentity before;
    int probe = 0;
    std::uint32_t probedRoom = 0;
    if (options.probed) {
        before = options.probed->before;
        probe = options.probed->flags;
        probedRoom = options.probed->id3v2Size;
    } else {
        auto stat = platform::StatFile(path);
        if (!stat)
            return Failed(stat.error());
        before = *stat;
        MpegHeader ownHeader;
        Id3v1Tag ownId3v1 = NewId3v1Tag();
        Id3v2Tag ownId3v2 = NewId3v2Tag();
        probe = ProbeTrack(path, ownHeader, ownId3v1, ownId3v2, tagCodePage);
        probedRoom = ownId3v2.size;
    }
    if (probe == 0) {
        // Either unreadable or not an MP3 file at all; only the first is a
        // failure. A file with no audio frame and no tag is not ours to tag.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return Failed(platform::Status::FromErrno(errno, "cannot read", path));
        ::close(fd);
        return Done(UpdateOutcome::Untouched, "no MPEG audio and no tag found; left as it is");
    }
    const bool probedId3v2 = probe & kProbeId3v2;
    const bool probedId3v1 = probe & kProbeId3v1;
    if (!probedId3v2 && !id3v2 && !probedId3v1 && !id3v1)
        return Done(UpdateOutcome::Untouched, "no tag to write or remove");

    auto opened = platform::UpdateFile::Open(path);
    if (!opened)
        return Failed(opened.error());
    platform::UpdateFile& file = *opened;
    // The probe read the file by its name; make sure it read this file as it
    // is now.
    if (platform::Status st = file.CheckUnchanged(before); !st)
        return Failed(st);
    auto layoutResult = ReadTagLayout(file);
    if (!layoutResult)
        return Failed(layoutResult.error());
    const TagLayout& layout = *layoutResult;
    if (layout.hasId3v2 != probedId3v2 || layout.hasId3v1 != probedId3v1 ||
        (layout.hasId3v2 && layout.room != probedRoom))
        return Failed(platform::Status::Fail(
            "cannot update " + path + ": another program changed it meanwhile", EAGAIN));

    // The ID3v2 part: in place when the new frames fit the old room, and the
    // room is real (inside the file, before the ID3v1 tag, no footer after
    // it); otherwise a rewrite, which also removes a tag or adds one.
    bool rewrite = false;
    bool writeId3v2InPlace = false;
    if (layout.hasId3v2) {
        if (!id3v2) {
            rewrite = true;
        } else if (layout.roomInsideFile && !layout.hasFooter && TagSize(*id3v2) <= layout.room) {
            writeId3v2InPlace = true;
        } else {
            rewrite = true;
        }
    } else if (id3v2) {
        rewrite = true;
    }

    ByteBuffer id3v2Bytes;
    if (id3v2) {
        if (writeId3v2InPlace) {
            id3v2->size = layout.room;
        } else if (layout.hasId3v2) {
            // The padding never outgrows the room the old tag really had: a
            // size declared past the end of the file (a cut-off or damaged
            // tag) would otherwise turn into that many zero bytes.
            const std::uint64_t real =
                layout.audioEnd > kId3v2HeaderSize ? layout.audioEnd - kId3v2HeaderSize : 0;
            const std::uint64_t cap = std::min<std::uint64_t>(layout.room, real);
            if (id3v2->size > cap)
                id3v2->size = static_cast<std::uint32_t>(cap);
        }
        Id3v2Tag staged = *id3v2;
        if (platform::Status st = WriteId3v2(id3v2Bytes, staged); !st)
            return Failed(platform::Status::Fail(
                "cannot write the tag of " + path + ": " + st.message, st.code));
        if (writeId3v2InPlace && id3v2Bytes.size() != kId3v2HeaderSize + layout.room)
            return Failed(platform::Status::Fail(
                "cannot write the tag of " + path + ": it does not fill the old room", EIO));
        id3v2->size = staged.size;
    }

    std::optional<Id3v1Block> id3v1Block;
    if (id3v1)
        id3v1Block = EncodeId3v1(*id3v1, Id3v1CodePage(*id3v1, tagCodePage));

    if (options.mode == UpdateMode::DryRun) {
        if (rewrite) {
            std::uint64_t newSize = (id3v2 ? id3v2Bytes.size() : 0) +
                                    (layout.audioEnd - std::min(layout.audioStart, layout.audioEnd)) +
                                    (id3v1Block ? kId3v1Size : 0);
            if (platform::Status st = platform::CheckRewritePossible(file, newSize); !st)
                return Failed(st);
            return Done(UpdateOutcome::Rewritten);
        }
        return Done(UpdateOutcome::WrittenInPlace);
    }

    if (options.beforeWrite)
        options.beforeWrite();
    if (platform::Status st = file.CheckUnchanged(before); !st)
        return Failed(st);
    if (options.beforeTagWrite) {
        std::optional<std::span<const std::uint8_t>> newId3v1;
        if (id3v1Block)
            newId3v1 = std::span<const std::uint8_t>(*id3v1Block);
        const TagWritePlan plan{file, layout, id3v2 ? std::span<const std::uint8_t>(id3v2Bytes)
                                                    : std::span<const std::uint8_t>(),
                                newId3v1};
        if (platform::Status st = options.beforeTagWrite(plan); !st)
            return Failed(st);
    }

    if (rewrite) {
        std::vector<platform::ContentPiece> pieces;
        if (id3v2)
            pieces.push_back(platform::ContentPiece::Bytes(id3v2Bytes));
        if (layout.audioEnd > layout.audioStart)
            pieces.push_back(platform::ContentPiece::Range(layout.audioStart,
                                                           layout.audioEnd - layout.audioStart));
        if (id3v1Block)
            pieces.push_back(platform::ContentPiece::Bytes(*id3v1Block));
        auto rewritten = platform::RewriteFile(file, pieces);
        if (!rewritten)
            return Failed(rewritten.error());
        (void)file.Close(); // the old contents only; nothing of ours to flush
        std::string note;
        if (*rewritten == platform::RewriteMethod::CopiedBack)
            note = "the file has several hard links; its new contents were copied over it";
        else if (*rewritten == platform::RewriteMethod::CopiedBackKeepingOwner)
            note = "a new file could not keep the file's owner or group; its new contents were "
                   "copied over it";
        return Done(UpdateOutcome::Rewritten, note);
    }

    // In place: the tag regions where they stand, the ID3v1 tag overwritten,
    // appended or cut.
    std::vector<platform::RegionWrite> regions;
    if (writeId3v2InPlace)
        regions.push_back({0, id3v2Bytes});
    std::uint64_t newLength = layout.fileSize;
    if (id3v1Block) {
        regions.push_back({layout.audioEnd, *id3v1Block});
        newLength = layout.audioEnd + kId3v1Size;
    } else if (layout.hasId3v1) {
        newLength = layout.audioEnd;
    }
    if (regions.empty() && newLength == layout.fileSize)
        return Done(UpdateOutcome::Untouched, "no tag to write or remove");
    if (platform::Status st = platform::WriteInPlace(file, regions, newLength); !st)
        return Failed(st);
    if (platform::Status st = file.Close(); !st)
        return Failed(st);
    return Done(UpdateOutcome::WrittenInPlace);
}

} // namespace tags
