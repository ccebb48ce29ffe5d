// How texts from outside enter a Jira address: the JQL as a query value, an
// issue key as exactly one path segment.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// One character (its UTF-8 bytes): a blank becomes "+", letters, digits and
// - _ . ~ ! ' ( ) * stay, every other byte becomes "%XX" (upper-case hex).
std::string encode_query_char(std::string_view utf8_char);
// Every character of the JQL text through encode_query_char, in order.
std::string encode_jql_query(std::string_view jql);

// An issue key as one path segment: letters, digits, "-" and "_" stay, every
// other byte (".", "/", "?", "#", "%" included) becomes "%XX", so a key can
// neither leave /issue/ nor add a query or fragment.
std::string encode_path_segment(std::string_view segment);

}  // namespace tarvo
