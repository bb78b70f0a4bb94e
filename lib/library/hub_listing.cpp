// Reads a hub listing record by record without building the tree of its siblings: a record may
// list hundreds of thousands of files, and a tree node per sibling and per member would be most
// of the memory and the time of reading the answer.

#include "library/format_error.h"
#include "library/hub_hit.h"

#include <string>
#include <utility>
#include <vector>

namespace hv::hub_json {

namespace {

// Builds one value from reader events, as the parsed tree has it: a key that repeats keeps its
// first place and its last value.
class TreeBuilder
{
public:
    void begin()
    {
        root = Json();
        _open.clear();
        _slot = nullptr;
    }

    // Whether the value completed the root.
    bool value(Json value)
    {
        *_place() = std::move(value);
        return _open.empty();
    }
    void open(bool object)
    {
        Json *place = _place();
        *place = object ? Json::object() : Json::array();
        _open.push_back(place);
    }
    void key(std::string &name) { _slot = &(*_open.back())[std::move(name)]; }
    // Whether the container closed was the root.
    bool close()
    {
        _open.pop_back();
        return _open.empty();
    }

    Json root;

private:
    Json *_place()
    {
        if (_open.empty()) {
            return &root;
        }
        Json *container = _open.back();
        if (container->is_array()) {
            container->push_back(nullptr);
            return &container->back();
        }
        return _slot;
    }

    std::vector<Json *> _open;
    Json *_slot = nullptr;
};

// The members of a sibling that name it and size it; the others are never built.
bool _siblingMember(const std::string &name)
{
    return name == "rfilename" || name == "path" || name == "size";
}

class ListingSax final : public nlohmann::json_sax<Json>
{
public:
    explicit ListingSax(const ListingRecord &onRecord)
        : _onRecord(onRecord)
    {}

    bool null() override { return _scalar(Json(nullptr)); }
    bool boolean(bool value) override { return _scalar(Json(value)); }
    bool number_integer(number_integer_t value) override { return _scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return _scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t &) override
    {
        return _scalar(Json(value));
    }
    bool string(string_t &value) override { return _scalar(Json(std::move(value))); }
    bool binary(binary_t &value) override { return _scalar(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return _open(true); }
    bool end_object() override { return _close(); }
    bool start_array(std::size_t) override { return _open(false); }
    bool end_array() override { return _close(); }
    bool key(string_t &name) override
    {
        switch (_frames.back()) {
        case Frame::record:
            if (name == "siblings") {
                _siblingsNext = true;
                _siblings.clear();
                _unreadableSibling = false;
            } else {
                _record.key(name);
            }
            break;
        case Frame::recordValue:
            _record.key(name);
            break;
        case Frame::sibling:
            _wanted = _siblingMember(name);
            if (_wanted) {
                _memberName = std::move(name);
            }
            break;
        case Frame::memberValue:
            _member.key(name);
            break;
        default:
            break;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

private:
    // What the container being read is to the listing.
    enum class Frame {
        listing,     // the answer's array of records
        skipped,     // read and dropped
        record,      // a record, built without its siblings
        recordValue, // a container inside a record
        siblings,    // a record's array of siblings
        sibling,     // one sibling, of which only its name and size members are kept
        memberValue, // a container under a kept member of a sibling
    };

    bool _scalar(Json value)
    {
        if (_frames.empty()) {
            return true;
        }
        switch (_frames.back()) {
        case Frame::record:
            if (_siblingsNext) {
                _siblingsNext = false; // siblings that are no array are none
            } else {
                _record.value(std::move(value));
            }
            break;
        case Frame::recordValue:
            _record.value(std::move(value));
            break;
        case Frame::sibling:
            if (_wanted) {
                _sibling[_memberName] = std::move(value);
            }
            break;
        case Frame::memberValue:
            _member.value(std::move(value));
            break;
        default:
            break;
        }
        return true;
    }

    bool _open(bool object)
    {
        Frame frame = Frame::skipped;
        if (_frames.empty()) {
            frame = object ? Frame::skipped : Frame::listing;
        } else {
            switch (_frames.back()) {
            case Frame::listing:
                if (object) {
                    frame = Frame::record;
                    _record.begin();
                    _record.open(true);
                    _siblings.clear();
                    _siblingsNext = false;
                    _unreadableSibling = false;
                }
                break;
            case Frame::record:
                if (_siblingsNext) {
                    _siblingsNext = false;
                    frame = object ? Frame::skipped : Frame::siblings;
                } else {
                    frame = Frame::recordValue;
                    _record.open(object);
                }
                break;
            case Frame::recordValue:
                frame = Frame::recordValue;
                _record.open(object);
                break;
            case Frame::siblings:
                if (object) {
                    frame = Frame::sibling;
                    _sibling = Json::object();
                }
                break;
            case Frame::sibling:
                if (_wanted) {
                    frame = Frame::memberValue;
                    _member.begin();
                    _member.open(object);
                }
                break;
            case Frame::memberValue:
                frame = Frame::memberValue;
                _member.open(object);
                break;
            default:
                break;
            }
        }
        _frames.push_back(frame);
        return true;
    }

    bool _close()
    {
        const Frame frame = _frames.back();
        _frames.pop_back();
        switch (frame) {
        case Frame::record:
            _record.close();
            if (_unreadableSibling) {
                throw FormatError(unreadableAnswer());
            }
            _onRecord(_record.root, std::move(_siblings));
            _siblings = {};
            break;
        case Frame::recordValue:
            _record.close();
            break;
        case Frame::sibling:
            // A size that is no number fails the answer only if these siblings stay the record's
            // own: a later "siblings" member replaces them, as it does in the parsed tree.
            try {
                _siblings.append(siblingFile(_sibling));
            } catch (const FormatError &) {
                _unreadableSibling = true;
            }
            break;
        case Frame::memberValue:
            if (_member.close()) {
                _sibling[_memberName] = std::move(_member.root);
            }
            break;
        default:
            break;
        }
        return true;
    }

    const ListingRecord &_onRecord;
    std::vector<Frame> _frames;
    TreeBuilder _record;
    TreeBuilder _member;
    QList<HubFile> _siblings;
    bool _siblingsNext = false;
    Json _sibling;
    std::string _memberName;
    bool _wanted = false;
    bool _unreadableSibling = false;
};

} // namespace

HubFile siblingFile(const Json &sibling)
{
    QString name = plainText(&sibling, "rfilename");
    if (name.isEmpty()) {
        name = plainText(&sibling, "path");
    }
    return {name, integer(sibling, "size")};
}

QList<HubFile> siblingFiles(const Json &record)
{
    QList<HubFile> files;
    const auto siblings = record.find("siblings");
    if (siblings == record.end() || !siblings->is_array()) {
        return files;
    }
    files.reserve(qsizetype(siblings->size()));
    for (const Json &sibling : *siblings) {
        if (sibling.is_object()) {
            files.append(siblingFile(sibling));
        }
    }
    return files;
}

void readListing(QByteArrayView body, const ListingRecord &onRecord)
{
    ListingSax sax(onRecord);
    if (!json::withinLimits(body) || !Json::sax_parse(body.begin(), body.end(), &sax)) {
        throw FormatError(unreadableAnswer());
    }
}

} // namespace hv::hub_json
