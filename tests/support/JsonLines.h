// One JSON object a line: how the tests talk with their node scripts and their pages.
#pragma once

#include <json/json.h>

#include <sstream>
#include <string>

namespace testutil {

// value written compact, on one line.
inline std::string JsonLine(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Whether line holds a JSON object; message gets it.
inline bool ParseJsonLine(const std::string& line, Json::Value& message) {
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(line);
    return Json::parseFromStream(builder, stream, &message, &errors) && message.isObject();
}

}  // namespace testutil
