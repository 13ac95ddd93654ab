/*
 * Matches shell-style patterns against paths by decoding both into code points, turning the
 * pattern into a list of steps, then walking path and steps together. Bytes that are not UTF-8
 * become values above U+10FFFF, so they match only themselves. stepsOf reads '*', '?', escapes and
 * bracket sets, and treats a '[' with no closing ']' as plain. matchesPattern keeps one place to
 * go back to, the latest '*', and retries from there when a step fails.
 */
#include "patterns.h"

#include <cstddef>
#include <vector>

#include "utf8_text.h"

namespace vantrex::files_tool {
namespace {

// A byte that is no UTF-8 stands for itself, apart from every character.
constexpr char32_t kStrayByte = 0x110000;

std::vector<char32_t> charactersOf(const std::string& text) {
    std::vector<char32_t> characters;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        char32_t code = 0;
        if (!nextCharacter(text, at, code)) {
            // Offsets the raw byte past the last code point, e.g. byte 0xFF becomes 0x1100FF: no
            // decoded character can equal it, and two different bad bytes stay different.
            code = kStrayByte + static_cast<unsigned char>(text[start]);
        }
        characters.push_back(code);
    }
    return characters;
}

// One step of a pattern: a plain character, '?', '*' or a set.
struct Step {
    enum class Kind { kPlain, kAny, kRun, kSet };
    Kind kind = Kind::kPlain;
    char32_t code = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;

    // A run step never matches here; matchesPattern handles '*' before it asks a step to match.
    bool matches(char32_t c) const {
        switch (kind) {
            case Kind::kPlain:
                return c == code;
            case Kind::kAny:
                return true;
            case Kind::kSet: {
                bool in = false;
                for (const auto& range : ranges) {
                    in = in || (c >= range.first && c <= range.second);
                }
                // Negation flips the result: for "[!a-c]" and 'b', in is true and negated is true,
                // so it returns false.
                return in != negated;
            }
            case Kind::kRun:
                break;
        }
        return false;
    }
};

// Reads a set from pattern[at] (just past its '['); false when it has no ']'.
bool readSet(const std::vector<char32_t>& pattern, std::size_t& at, Step& step) {
    std::size_t i = at;
    step.kind = Step::Kind::kSet;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        step.negated = true;
        ++i;
    }
    bool first = true;
    // The first member may be ']' without closing the set, so "[]a]" holds ']' and 'a'; after a
    // leading '!' or '^' the same holds.
    while (i < pattern.size() && (pattern[i] != ']' || first)) {
        first = false;
        char32_t low = pattern[i];
        // A backslash makes the next character a member, so "[\]]" holds ']'; a backslash at the
        // end of the pattern stays a plain '\'.
        if (low == '\\' && i + 1 < pattern.size()) {
            low = pattern[++i];
        }
        ++i;
        char32_t high = low;
        // A '-' right before ']' is not a range: in "[a-]", 'a' is read alone and '-' becomes the
        // next member.
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            high = pattern[i + 1];
            if (high == '\\' && i + 2 < pattern.size()) {
                high = pattern[i + 2];
                ++i;
            }
            i += 2;
        }
        step.ranges.emplace_back(low, high);
    }
    // Running out of pattern means no closing ']'; `at` is left as it was so the caller can go on
    // right after the '['.
    if (i >= pattern.size()) {
        return false;
    }
    at = i + 1;
    return true;
}

std::vector<Step> stepsOf(const std::string& text) {
    const std::vector<char32_t> pattern = charactersOf(text);
    std::vector<Step> steps;
    std::size_t at = 0;
    while (at < pattern.size()) {
        Step step;
        const char32_t c = pattern[at++];
        if (c == '*') {
            step.kind = Step::Kind::kRun;
        } else if (c == '?') {
            step.kind = Step::Kind::kAny;
        } else if (c == '[') {
            std::size_t after = at;
            if (!readSet(pattern, after, step)) {
                // readSet has already set the kind and may have added ranges or negation, so the
                // step is rebuilt from scratch as a plain '['.
                step = Step{};
                step.code = '[';
            } else {
                at = after;
            }
        } else if (c == '\\' && at < pattern.size()) {
            step.code = pattern[at++];
        } else {
            step.code = c;
        }
        steps.push_back(step);
    }
    return steps;
}

}  // namespace

// The usual walk with one '*' to fall back to: when a step fails, the last
// '*' takes one character more. Linear in the pattern for each character of
// the path, whatever the pattern.
bool matchesPattern(const std::string& pattern, const std::string& path) {
    const std::vector<Step> steps = stepsOf(pattern);
    const std::vector<char32_t> text = charactersOf(path);
    std::size_t s = 0;
    std::size_t t = 0;
    // steps.size() means no '*' has been seen yet, so a failed step returns false.
    std::size_t runStep = steps.size();  // none yet
    std::size_t runText = 0;
    while (t < text.size()) {
        if (s < steps.size() && steps[s].kind == Step::Kind::kRun) {
            runStep = s++;
            runText = t;
        } else if (s < steps.size() && steps[s].matches(text[t])) {
            ++s;
            ++t;
        } else if (runStep < steps.size()) {
            s = runStep + 1;
            t = ++runText;
        } else {
            return false;
        }
    }
    // Any '*' left over matches an empty remainder, so "a*" matches "a".
    while (s < steps.size() && steps[s].kind == Step::Kind::kRun) {
        ++s;
    }
    return s == steps.size();
}

}  // namespace vantrex::files_tool
