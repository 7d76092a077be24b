#pragma once
// The text steps that keep tag values from steering a path. A directory
// text is relative to the folder the user chose and uses '\' as its
// separator (DESIGN: only the file-system layer makes a native path of it).
//
// Order of use when a directory text is built from tags:
//   1. ReplaceSeparators on each tag value before it goes into the template
//      (and DirectoryTemplateSeparators on the template itself);
//   2. expand, CleanPathName in directory mode, transliterate;
//   3. GuardDirectoryText (long components shortened, dot-only components
//      replaced);
//   4. platform::CheckTargetUnder before anything is created or moved.

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// '/' and '\' in a tag value become spaces, so that a value such as "AC/DC"
// or "..\..\etc" can never add or climb a directory level.
std::string ReplaceSeparators(std::string_view value);

// A '/' typed in a directory template becomes '\', the separator of
// directory texts, before the template is expanded.
std::string DirectoryTemplateSeparators(std::string_view templ);

// Every '\'-separated component made only of dots (".", "..", "...")
// becomes "_". Empty components and the separators are kept as they are.
std::string ReplaceDotComponents(std::string_view dirText);

// Every component longer than maxBytes is cut to fit at a character
// boundary (see ShortenName; no extension is kept for directories).
std::string ShortenComponents(std::string_view dirText, std::size_t maxBytes);

// MakeNameVisible on every component that is not empty (a component of
// spaces only becomes empty and is skipped like any empty one).
std::string VisibleComponents(std::string_view dirText);

// ShortenComponents, then ReplaceDotComponents (a cut can leave a component
// of dots only, so the dot rule comes after it), then VisibleComponents (a
// cut can leave a space at the end).
std::string GuardDirectoryText(std::string_view dirText, std::size_t maxComponentBytes);

// True when `name` is usable as one file name in a folder: not empty, not
// "." or "..", and no '/' or NUL in it.
bool IsPlainFileName(std::string_view name);

} // namespace text
