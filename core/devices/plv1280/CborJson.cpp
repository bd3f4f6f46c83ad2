#include "core/devices/plv1280/CborJson.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "core/Utf8.h"

namespace core::connection {

namespace {

constexpr std::string_view BUFFER_TYPE = "Buffer";

// The "data" array of a Buffer-shaped object, or null when the shape is wrong.
const boost::json::array* bufferData(const boost::json::object& object) {
    if (object.size() != 2) {
        return nullptr;
    }
    const boost::json::value* type = object.if_contains("type");
    const boost::json::value* data = object.if_contains("data");
    if (type == nullptr || data == nullptr || !type->is_string() || !data->is_array() ||
        type->get_string() != BUFFER_TYPE) {
        return nullptr;
    }
    return &data->get_array();
}

// Index of the first element that is no uint64 byte value.
std::optional<size_t> firstInvalidByte(const boost::json::array& data) {
    for (size_t i = 0; i < data.size(); ++i) {
        if (!data[i].is_uint64() || data[i].get_uint64() > 0xFF) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<uint8_t> bytesOf(const boost::json::array& data) {
    std::vector<uint8_t> bytes;
    bytes.reserve(data.size());
    for (const boost::json::value& element : data) {
        bytes.push_back(static_cast<uint8_t>(element.get_uint64()));
    }
    return bytes;
}

void requireUtf8(std::string_view text) {
    if (!utils::isUtf8(text)) {
        throw std::runtime_error("CBOR text string is not valid UTF-8");
    }
}

constexpr uint8_t CBOR_BYTE_STRING = 2;
constexpr uint8_t CBOR_TEXT_STRING = 3;
constexpr uint8_t CBOR_ARRAY = 4;
constexpr uint8_t CBOR_MAP = 5;
constexpr uint8_t CBOR_INDEFINITE = 31;
constexpr uint8_t CBOR_BREAK = 0xFF;

// nlohmann reads each chunk of an indefinite-length string with its whole string
// reader, which recurses on a chunk that is itself indefinite, once per level, and
// joins the chunks before any text is checked. So the chunks are checked first: each
// a definite-length string of the outer string's type and, for text, valid UTF-8 on
// its own. Heads delimit themselves and such strings never nest, so one pass in order
// needs no stack. A head the pass cannot read (reserved, cut off) ends it: the reader
// refuses the document there or before.
// The reader also takes an array or map count of 2^64-1, its own mark for "no count",
// as indefinite and reads on to a break. An item takes at least one byte and a pair
// two, so a count the bytes left cannot hold is refused here, whatever its width.
// A definite string longer than the bytes left needs no check: the reader takes
// every length as one and runs into the end of the input.
void requireWellFormedHeads(std::span<const uint8_t> bytes) {
    // Major type of the indefinite-length string being read; integers are never one.
    constexpr uint8_t NO_STRING = 0;
    uint8_t openString = NO_STRING;
    size_t position = 0;
    while (position < bytes.size()) {
        const uint8_t initial = bytes[position++];
        if (openString != NO_STRING && initial == CBOR_BREAK) {
            openString = NO_STRING;
            continue;
        }
        const uint8_t major = initial >> 5;
        const uint8_t info = initial & 0x1F;
        if (info > 27 && info != CBOR_INDEFINITE) {
            return;
        }
        if (openString != NO_STRING && (major != openString || info == CBOR_INDEFINITE)) {
            throw std::runtime_error("CBOR string chunk is not a definite-length string of the same type");
        }
        uint64_t argument = info;
        if (info >= 24 && info != CBOR_INDEFINITE) {
            const size_t width = size_t{1} << (info - 24);
            if (bytes.size() - position < width) {
                return;
            }
            argument = 0;
            for (size_t i = 0; i < width; ++i) {
                argument = argument << 8 | bytes[position++];
            }
        }
        if ((major == CBOR_ARRAY || major == CBOR_MAP) && info != CBOR_INDEFINITE) {
            const size_t itemBytes = major == CBOR_MAP ? 2 : 1;
            if (argument > (bytes.size() - position) / itemBytes) {
                throw std::runtime_error(major == CBOR_MAP ? "CBOR map count exceeds the bytes left"
                                                           : "CBOR array count exceeds the bytes left");
            }
        }
        if (major != CBOR_BYTE_STRING && major != CBOR_TEXT_STRING) {
            continue; // the argument is a value, a count or a tag; nothing to skip
        }
        if (info == CBOR_INDEFINITE) {
            openString = major;
            continue;
        }
        if (argument > bytes.size() - position) {
            return;
        }
        const auto payload = bytes.subspan(position, static_cast<size_t>(argument));
        if (openString == CBOR_TEXT_STRING) {
            requireUtf8(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
        }
        position += payload.size();
    }
}

// nlohmann's DOM builder with the checks its CBOR reader leaves out. The reader
// recurses once per open array or map, so the depth is bounded before a document
// from a camera or a file can exhaust the stack.
class CheckedCborBuilder {
public:
    using Json = nlohmann::json;

    explicit CheckedCborBuilder(Json& result) : m_builder(result, true) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) {
        // CBOR's -1 - n is formed in 64 signed bits, so an n of 2^63 or more (a value
        // below -2^63) arrives here wrapped to a non-negative one.
        if (value >= 0) {
            throw std::out_of_range("CBOR negative integer out of range");
        }
        return m_builder.number_integer(value);
    }
    bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return m_builder.number_float(value, text);
    }
    bool string(Json::string_t& value) {
        requireUtf8(value);
        return m_builder.string(value);
    }
    bool binary(Json::binary_t& value) { return m_builder.binary(value); }
    bool start_object(std::size_t length) {
        enter();
        return m_builder.start_object(length);
    }
    bool key(Json::string_t& value) {
        requireUtf8(value);
        return m_builder.key(value);
    }
    bool end_object() {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t length) {
        enter();
        return m_builder.start_array(length);
    }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return m_builder.parse_error(position, token, error);
    }

private:
    void enter() {
        if (++m_depth > CBOR_MAX_NESTING) {
            throw std::runtime_error("CBOR nesting deeper than " + std::to_string(CBOR_MAX_NESTING) + " levels");
        }
    }
    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    std::size_t m_depth = 0;
};

} // namespace

boost::json::object makeCborByteString(std::span<const uint8_t> bytes) {
    boost::json::array data;
    data.reserve(bytes.size());
    for (uint8_t byte : bytes) {
        data.emplace_back(static_cast<uint64_t>(byte));
    }
    boost::json::object object;
    object["type"] = BUFFER_TYPE;
    object["data"] = std::move(data);
    return object;
}

ValueResult<std::vector<uint8_t>> getCborByteString(const boost::json::value& value,
                                                    std::string_view generalMessage, std::string_view name) {
    using R = ValueResult<std::vector<uint8_t>>;
    const std::string general(generalMessage);
    const std::string prefix(name);
    if (!value.is_object()) {
        return R::createError(general, prefix + " is not a CBOR byte string");
    }
    const boost::json::array* data = bufferData(value.get_object());
    if (data == nullptr) {
        return R::createError(general, prefix + " is not a Buffer object");
    }
    if (const std::optional<size_t> index = firstInvalidByte(*data)) {
        return R::createError(general, prefix + " invalid byte at index " + std::to_string(*index));
    }
    return bytesOf(*data);
}

std::optional<nlohmann::json> boostJsonBufferToNlohmannBinary(const boost::json::object& object) {
    const boost::json::array* data = bufferData(object);
    if (data == nullptr || firstInvalidByte(*data)) {
        return std::nullopt;
    }
    return nlohmann::json::binary(bytesOf(*data));
}

nlohmann::json boostJsonToNlohmannJson(const boost::json::value& value) {
    switch (value.kind()) {
    case boost::json::kind::null:
        return nullptr;
    case boost::json::kind::bool_:
        return value.get_bool();
    case boost::json::kind::int64:
        return value.get_int64();
    case boost::json::kind::uint64:
        return value.get_uint64();
    case boost::json::kind::double_:
        return value.get_double();
    case boost::json::kind::string:
        return std::string(value.get_string());
    case boost::json::kind::array: {
        nlohmann::json array = nlohmann::json::array();
        for (const boost::json::value& element : value.get_array()) {
            array.push_back(boostJsonToNlohmannJson(element));
        }
        return array;
    }
    case boost::json::kind::object: {
        const boost::json::object& object = value.get_object();
        if (std::optional<nlohmann::json> binary = boostJsonBufferToNlohmannBinary(object)) {
            return std::move(*binary);
        }
        nlohmann::json converted = nlohmann::json::object();
        for (const auto& member : object) {
            converted[std::string(member.key())] = boostJsonToNlohmannJson(member.value());
        }
        return converted;
    }
    }
    throw std::runtime_error("Unsupported boost JSON value.");
}

boost::json::value nlohmannJsonToBoostJson(const nlohmann::json& json) {
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::null:
        return nullptr;
    case Type::boolean:
        return json.get<bool>();
    case Type::number_integer:
        return json.get<int64_t>();
    case Type::number_unsigned:
        return json.get<uint64_t>();
    case Type::number_float:
        return json.get<double>();
    case Type::string:
        return boost::json::string(json.get_ref<const std::string&>());
    case Type::array: {
        boost::json::array array;
        array.reserve(json.size());
        for (const nlohmann::json& element : json) {
            array.push_back(nlohmannJsonToBoostJson(element));
        }
        return array;
    }
    case Type::object: {
        boost::json::object object;
        for (const auto& [key, member] : json.items()) {
            object[key] = nlohmannJsonToBoostJson(member);
        }
        return object;
    }
    case Type::binary:
        return makeCborByteString(json.get_binary());
    case Type::discarded:
        break;
    }
    throw std::runtime_error("Unsupported nlohmann JSON value.");
}

ValueResult<std::vector<uint8_t>> encodeCborJson(const boost::json::value& value) {
    try {
        return nlohmann::json::to_cbor(boostJsonToNlohmannJson(value));
    } catch (const std::exception& error) {
        return ValueResult<std::vector<uint8_t>>::createError(CBOR_CONVERSION_ERROR, error.what());
    }
}

ValueResult<boost::json::value> decodeCborJson(std::span<const uint8_t> bytes) {
    try {
        // from_cbor with strict mode, exceptions on and tags refused (the reader's default).
        requireWellFormedHeads(bytes);
        nlohmann::json json;
        CheckedCborBuilder builder(json);
        nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::cbor, true);
        return nlohmannJsonToBoostJson(json);
    } catch (const std::exception& error) {
        return ValueResult<boost::json::value>::createError(CBOR_CONVERSION_ERROR, error.what());
    }
}

} // namespace core::connection
