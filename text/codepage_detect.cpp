#include "text/codepage_detect.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "text/codepage_models.h"

namespace text {

namespace {

using detail::kInvalid;
using detail::kPunctuation;
using detail::kSymbol;

// What a byte that is no letter costs inside a word, in quarter bits, on
// top of the word boundary it makes: punctuation is common in tags, other
// signs less so, and a C1 control is a sign of the wrong page.
constexpr std::int32_t kPunctuationCost = 6 * 4;
constexpr std::int32_t kSymbolCost = 14 * 4;
constexpr std::int32_t kInvalidCost = 40 * 4;
// Below this lead (4 bits: the best page sixteen times as likely) the
// locale's page is kept. Chosen on bench/codepage_bench: half of it lets
// in more false alarms on Western texts, twice it loses right decisions
// on single words.
constexpr std::int32_t kWeakEvidence = 4 * 4;

constexpr std::size_t kPages = 10;

std::size_t PageIndex(CodePage page) { return static_cast<std::size_t>(page); }

bool IsWordByte(unsigned char b)
{
    return b >= 0x80 || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// The runs of letters and 8-bit bytes that hold a byte above 0x7F. Runs of
// ASCII letters alone read the same in every page and tell nothing.
void AppendTokens(std::string_view text, std::vector<std::string_view>& tokens)
{
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !IsWordByte(static_cast<unsigned char>(text[i])))
            ++i;
        const std::size_t start = i;
        bool high = false;
        while (i < text.size() && IsWordByte(static_cast<unsigned char>(text[i]))) {
            high |= static_cast<unsigned char>(text[i]) >= 0x80;
            ++i;
        }
        if (high)
            tokens.push_back(text.substr(start, i - start));
    }
}

std::int32_t TokenCost(std::string_view token, const detail::LanguageModel& model,
                       const std::uint8_t* symbols)
{
    const std::uint8_t* costs = model.costs;
    const int n = model.symbols;
    std::int32_t cost = 0;
    int previous = detail::kBoundary;
    for (char c : token) {
        const std::uint8_t s = symbols[static_cast<unsigned char>(c)];
        if (s >= kPunctuation) {
            if (previous != detail::kBoundary)
                cost += costs[previous * n + detail::kBoundary];
            cost += s == kPunctuation ? kPunctuationCost
                    : s == kSymbol    ? kSymbolCost
                                      : kInvalidCost;
            previous = detail::kBoundary;
            continue;
        }
        cost += costs[previous * n + s];
        previous = s;
    }
    if (previous != detail::kBoundary)
        cost += costs[previous * n + detail::kBoundary];
    return cost;
}

// Each page's upper half as code points, for telling which pages read the
// bytes of a text alike.
const std::array<std::array<char32_t, 128>, kPages>& UpperHalves()
{
    static const auto tables = [] {
        std::array<std::array<char32_t, 128>, kPages> t{};
        for (std::size_t p = 0; p < kPages; ++p) {
            for (std::size_t b = 0; b < 128; ++b) {
                const char byte = static_cast<char>(0x80 + b);
                const std::string utf8 = DecodeCodePage(std::string_view(&byte, 1),
                                                        static_cast<CodePage>(p));
                std::size_t pos = 0;
                t[p][b] = NextCodePoint(utf8, pos);
            }
        }
        return t;
    }();
    return tables;
}

bool TrailingSpaceless(std::string_view s) { return !s.empty() && s.back() != ' '; }

} // namespace

CodePageDecision DetectCodePage(std::span<const std::string_view> texts, CodePage localePage,
                                std::span<const std::string_view> references)
{
    std::vector<std::string_view> tokens;
    std::bitset<128> present;
    for (std::string_view t : texts) {
        AppendTokens(t, tokens);
        for (char c : t) {
            if (static_cast<unsigned char>(c) >= 0x80)
                present.set(static_cast<unsigned char>(c) - 0x80u);
        }
    }
    if (present.none())
        return {localePage, false};

    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
    std::array<std::int32_t, kPages> cost;
    cost.fill(kNone);
    const auto models = detail::LanguageModels();
    for (const detail::PageReading& reading : detail::PageReadings()) {
        const auto& model = models[static_cast<std::size_t>(reading.language)];
        std::int32_t c = 0;
        for (std::string_view token : tokens)
            c += TokenCost(token, model, reading.symbols);
        auto& slot = cost[PageIndex(reading.page)];
        slot = std::min(slot, c);
    }

    // Pages that read every byte present alike are one choice: its cost is
    // the best of theirs, and it goes by the locale's page or else the
    // first known page among them.
    const auto& halves = UpperHalves();
    auto alike = [&](CodePage a, CodePage b) {
        for (std::size_t i = 0; i < 128; ++i) {
            if (present[i] && halves[PageIndex(a)][i] != halves[PageIndex(b)][i])
                return false;
        }
        return true;
    };
    struct Choice {
        CodePage page;
        std::int32_t cost;
        int matches = 0;
    };
    std::vector<Choice> choices;
    std::vector<CodePage> order;
    order.push_back(localePage);
    for (CodePage p : KnownCodePages()) {
        if (p != localePage)
            order.push_back(p);
    }
    std::array<int, kPages> choiceOf;
    choiceOf.fill(-1);
    for (CodePage p : order) {
        for (std::size_t k = 0; k < choices.size(); ++k) {
            if (alike(choices[k].page, p)) {
                choiceOf[PageIndex(p)] = static_cast<int>(k);
                choices[k].cost = std::min(choices[k].cost, cost[PageIndex(p)]);
                break;
            }
        }
        if (choiceOf[PageIndex(p)] < 0) {
            choiceOf[PageIndex(p)] = static_cast<int>(choices.size());
            choices.push_back({p, cost[PageIndex(p)]});
        }
    }

    // A text that reads, under a page, as the start of one of the file's
    // Unicode texts is a copy of it made in that page.
    int mostMatches = 0;
    if (!references.empty()) {
        for (Choice& choice : choices) {
            for (std::string_view t : texts) {
                if (!TrailingSpaceless(t))
                    continue;
                bool high = false;
                for (char c : t)
                    high |= static_cast<unsigned char>(c) >= 0x80;
                if (!high)
                    continue;
                const std::string decoded = DecodeCodePage(t, choice.page);
                for (std::string_view r : references) {
                    if (r.size() >= decoded.size() && r.compare(0, decoded.size(), decoded) == 0) {
                        ++choice.matches;
                        break;
                    }
                }
            }
            mostMatches = std::max(mostMatches, choice.matches);
        }
    }

    const Choice* best = nullptr;
    for (const Choice& choice : choices) {
        if (choice.matches != mostMatches || choice.cost == kNone)
            continue;
        if (!best || choice.cost < best->cost)
            best = &choice;
    }
    const Choice& locale = choices[static_cast<std::size_t>(choiceOf[PageIndex(localePage)])];
    if (!best)
        return {localePage, false};
    if (best == &locale)
        return {localePage, true};
    if (locale.matches == mostMatches && locale.cost != kNone &&
        locale.cost - best->cost < kWeakEvidence)
        return {localePage, false};
    return {best->page, true};
}

} // namespace text
