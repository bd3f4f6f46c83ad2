/*
 * Reads and writes the dead-pixel set as delimited text, and turns text fields into coordinates.
 * Export writes a header and then one line per dead pixel in map order, turning 0-based
 * coordinates into 1-based ones and optionally adding each replacement as a row and column pair.
 * Import picks the delimiter from the header line and builds a whole candidate map. It checks that
 * map with createAndCheckReplacementsList and only then hands it to takeMap, so any failure
 * returns before the set is touched.
 */
#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <boost/algorithm/string/split.hpp>

#include "core/Format.h"
#include "core/imaging/DeadPixels.h"

namespace core {

const std::string DeadPixels::CSV_DELIMITER = ";";
const std::vector<std::string> DeadPixels::DEAD_PIXELS_HEADER = {"Row", "Column"};
const std::vector<std::string> DeadPixels::DEAD_PIXELS_FRENCH_HEADER = {"Ligne", "Colonne"};
const std::vector<std::string> DeadPixels::REPLACEMENTS_HEADER = {"Replacement 1 Row", "Replacement 1 Column",
                                                                  "Replacement 2 Row", "Replacement 2 Column"};

namespace {

const std::string EXPORT_ERROR = "Error exporting dead pixels";
const std::string IMPORT_ERROR = "Error importing dead pixels";

// Every occurrence splits: empty fields stay, nothing is trimmed.
std::vector<std::string> splitFields(const std::string& line, char delimiter) {
    std::vector<std::string> fields;
    boost::algorithm::split(fields, line, [delimiter](char c) { return c == delimiter; });
    return fields;
}

// std::stoi's reading: leading blanks, a sign and trailing characters are allowed.
std::optional<int64_t> parseInt(const std::string& text) {
    try {
        // std::stoi yields an int that is widened to int64_t; text beyond int range throws
        // out_of_range and gives nothing.
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<PixelCoordinates> DeadPixels::getCoordinatesFromString(const std::string& column,
                                                                     const std::string& row) const {
    const std::optional<int64_t> rowNumber = parseInt(row);
    const std::optional<int64_t> columnNumber = parseInt(column);
    // Both numbers are 1-based, so for 640 × 480 column "640" and row "480" are accepted while "0"
    // or "481" are not.
    if (!rowNumber || !columnNumber || *rowNumber < 1 || *columnNumber < 1 || *rowNumber > m_resolution.height ||
        *columnNumber > m_resolution.width) {
        return std::nullopt;
    }
    // Column "640" and row "480" give row 479 and column 639.
    return PixelCoordinates{static_cast<uint32_t>(*rowNumber - 1), static_cast<uint32_t>(*columnNumber - 1)};
}

VoidResult DeadPixels::exportPixelsToCSV(const std::string& path, bool withReplacements) const {
    // trunc empties an existing file first; binary keeps '\n' from being translated.
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file.is_open()) {
        return VoidResult::createError(EXPORT_ERROR, "Unable to open file!");
    }
    std::vector<std::string> header = DEAD_PIXELS_HEADER;
    if (withReplacements) {
        header.insert(header.end(), REPLACEMENTS_HEADER.begin(), REPLACEMENTS_HEADER.end());
    }
    file << utils::joinStringVector(header, CSV_DELIMITER) << '\n' << std::flush;
    for (const auto& [deadPixel, replacements] : m_deadPixelToReplacementsMap) {
        // Stops at the first failed write; the check after the loop reports it.
        if (!file) {
            break;
        }
        file << deadPixel.row + 1 << CSV_DELIMITER << deadPixel.column + 1;
        if (withReplacements) {
            for (const PixelCoordinates& replacement : replacements) {
                // A pixel with one replacement gets four fields while the header may name six, so
                // line lengths vary.
                file << CSV_DELIMITER << replacement.row + 1 << CSV_DELIMITER << replacement.column + 1;
            }
        }
        file << '\n' << std::flush;
    }
    // A full disk or a lost medium must not pass as a saved list.
    if (!file) {
        return VoidResult::createError(EXPORT_ERROR, "Unable to write file!");
    }
    file.close();
    if (!file) {
        return VoidResult::createError(EXPORT_ERROR, "Unable to close file!");
    }
    return VoidResult::createOk();
}

VoidResult DeadPixels::importPixelsFromCSV(const std::string& path, bool withReplacements) {
    auto failure = [](const std::string& detail) { return VoidResult::createError(IMPORT_ERROR, detail); };
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        return failure("Unable to open file!");
    }
    std::string line;
    if (!std::getline(file, line)) {
        return failure("File is empty or unreadable!");
    }

    std::vector<std::string> fullHeader = DEAD_PIXELS_HEADER;
    fullHeader.insert(fullHeader.end(), REPLACEMENTS_HEADER.begin(), REPLACEMENTS_HEADER.end());
    // Two columns without replacements, six with them.
    const std::size_t minimumColumns = DEAD_PIXELS_HEADER.size() + (withReplacements ? REPLACEMENTS_HEADER.size() : 0);
    std::optional<char> delimiter;
    // ';' is tried before ','. A header counts only when its fields equal one of the three known
    // lists exactly, so with replacements only the six-column English header passes. For example,
    // "Row,Column" without replacements fails as one ';' field and matches when split on ','.
    for (const char candidate : {CSV_DELIMITER.front(), ','}) {
        const std::vector<std::string> fields = splitFields(line, candidate);
        const bool known = fields == DEAD_PIXELS_FRENCH_HEADER || fields == DEAD_PIXELS_HEADER || fields == fullHeader;
        if (known && fields.size() >= minimumColumns) {
            delimiter = candidate;
            break;
        }
    }
    if (!delimiter) {
        return failure("Invalid file header");
    }

    Map map;
    for (std::size_t lineNumber = 2; std::getline(file, line); ++lineNumber) {
        std::vector<std::string> fields = splitFields(line, *delimiter);
        // "5;7;;" counts as two fields; an empty line ends with none and fails the next check.
        while (!fields.empty() && fields.back().empty()) {
            fields.pop_back();
        }
        if (fields.size() < DEAD_PIXELS_HEADER.size()) {
            return failure(utils::format("row {}: expected min {} columns", lineNumber, DEAD_PIXELS_HEADER.size()));
        }
        // The first field is the row and the second the column, while getCoordinatesFromString
        // takes the column first.
        const std::optional<PixelCoordinates> deadPixel = getCoordinatesFromString(fields[1], fields[0]);
        if (!deadPixel) {
            return failure(utils::format("row {} columns 1,2: invalid coordinates", lineNumber));
        }
        std::vector<PixelCoordinates> replacements;
        if (withReplacements) {
            // At most two pairs, from fields 2 to 5, are read. A pair that does not parse or lies
            // outside the resolution is skipped without an error.
            for (std::size_t first = 2; first + 1 < fields.size() && first < 6; first += 2) {
                if (const auto replacement = getCoordinatesFromString(fields[first + 1], fields[first])) {
                    replacements.push_back(*replacement);
                }
            }
            // Sorted so that a list of two is ascending, as the check requires.
            std::sort(replacements.begin(), replacements.end());
        }
        if (map.contains(*deadPixel)) {
            return failure(utils::format("row {}: dead pixel coordinates duplicity", lineNumber));
        }
        map.emplace(*deadPixel, std::move(replacements));
    }
    // A failing medium must not pass as the end of the list.
    if (file.bad()) {
        return failure("File is empty or unreadable!");
    }

    const auto checked = createAndCheckReplacementsList(map);
    if (!checked.isOk()) {
        return failure(checked.getDetailErrorMessage());
    }
    // Matched before the set changes, so a list that cannot be matched leaves it as it was.
    if (!withReplacements) {
        const VoidResult matched = matchReplacements(map);
        if (!matched.isOk()) {
            return failure(matched.getDetailErrorMessage());
        }
        // The matched map may still fail the checks; takeMap records that so later insertions
        // check the whole set.
        const bool passes = createAndCheckReplacementsList(map).isOk();
        takeMap(std::move(map), passes);
        return VoidResult::createOk();
    }
    // This map already passed the check above.
    takeMap(std::move(map), true);
    return VoidResult::createOk();
}

} // namespace core
