/*
 * Answers Jira REST calls from an in-memory list of issues, built by small JSON helpers that shape
 * each payload by flavour. The constructor fills one shared State and registers handlers that hold
 * it by shared pointer. A guarded request first passes authorized, then goes to its handler, which
 * for searches and issue calls takes the mutex and reads or edits the stored JSON. The mutex is
 * not recursive, so authorized has to release it before the handler locks it, and helpers that run
 * under the lock must not take it again. The route that replaces the issues is registered without
 * the credential check.
 */
#include "fakes/jira_profile.h"

#include <openssl/evp.h>

#include <mutex>
#include <optional>

namespace tarvo::testing {
namespace {

using Json = FakeJira::Json;

// These hosts only appear in links inside the payloads. Routes are matched on the path alone, so a
// client that follows a self link leaves the fake.
const char* site_of(JiraFlavour flavour) {
  return flavour == JiraFlavour::cloud ? "https://tarvo.atlassian.net" : "https://jira.example.org";
}

// ---- Request reading ------------------------------------------------------

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The value -1 marks a character that is no hex digit; url_decode tests for it before doing
  // arithmetic with the result.
  return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A percent sign without two hex
// digits after it, as in "50%" or "%zz", is kept as plain text instead of failing. Set
// plus_is_blank for query strings, where "+" means a space; in a path "+" is an ordinary
// character.
std::string url_decode(const std::string& text, bool plus_is_blank) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && plus_is_blank) {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // Each escape yields one byte: "%C3" gives 12 * 16 + 3 = 195. A UTF-8 letter such as
      // "%C3%A9" is therefore rebuilt from two escapes in turn.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Skips the two digits; the loop's own increment passes the percent sign.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Returns the first parameter with that name. A name without "=" gives an empty string, while an
// absent name gives nullopt, so callers can tell "fields=" from no fields at all.
std::optional<std::string> query_param(const std::string& query, const std::string& name) {
  size_t start = 0;
  // The "<=" lets the last pair be read even when it is empty. Once end reaches query.size(),
  // start becomes one more than the size and the loop ends.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    // The text is cut at "&" and "=" before it is decoded, so an escaped "%26" or "%3D" stays part
    // of the value. For example "jql=a%3Db&maxResults=5" gives "a=b" for jql.
    const std::string pair = query.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (url_decode(pair.substr(0, equals), true) == name) {
      return equals == std::string::npos ? std::string() : url_decode(pair.substr(equals + 1), true);
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string base64(const std::string& bytes) {
  // Base64 writes 4 characters for every 3 bytes started, and EVP_EncodeBlock adds a terminating
  // NUL, hence the extra 1. Five bytes need 4 * ((5 + 2) / 3) + 1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The returned length leaves out the NUL, so this cuts it off. Kept, it would become part of the
  // string and the comparison in authorized would fail.
  out.resize(static_cast<size_t>(n));
  return out;
}

// ---- Answers ---------------------------------------------------------------

FakeResponse json_answer(int status, const Json& body) {
  // Json is ordered_json, so members are sent in the order the helpers list them. dump throws on
  // text that is not valid UTF-8, so the sample strings must be UTF-8.
  return FakeResponse{status, body.dump(), {{"Content-Type", "application/json;charset=UTF-8"}}};
}

FakeResponse error_messages(int status, const std::string& message) {
  // Both members are sent even though errors is empty, which lets a client read either without
  // checking that it exists.
  return json_answer(status, Json{{"errorMessages", Json::array({message})}, {"errors", Json::object()}});
}

// Neither flavour sends JSON here, so a client that parses the body before it looks at the status
// fails on a 401.
FakeResponse unauthorized(JiraFlavour flavour) {
  if (flavour == JiraFlavour::cloud) {
    return FakeResponse{401,
                        "Client must be authenticated to access this resource.",
                        {{"Content-Type", "text/plain;charset=UTF-8"}, {"WWW-Authenticate", "OAuth realm=\"https%3A%2F%2Ftarvo.atlassian.net\""}}};
  }
  // Data Center answers an unauthenticated REST call with its HTML error page.
  return FakeResponse{401,
                      "<!DOCTYPE html><html><head><title>Unauthorized (401)</title></head>"
                      "<body><h1>Unauthorized (401)</h1><p>Encountered a \"401 - Unauthorized\" error "
                      "while loading this page.</p></body></html>",
                      {{"Content-Type", "text/html;charset=UTF-8"}}};
}

// ---- Sample data -----------------------------------------------------------

Json status_category(JiraFlavour flavour, const std::string& key) {
  struct Category {
    int id;
    const char* colour;
    const char* name;
  };
  // A key other than "done" and "indeterminate" gets the To Do entry, but the answer still carries
  // the key as it was passed in.
  const Category category = key == "done"            ? Category{3, "green", "Done"}
                            : key == "indeterminate" ? Category{4, "yellow", "In Progress"}
                                                     : Category{2, "blue-gray", "To Do"};
  return Json{{"self", std::string(site_of(flavour)) + "/rest/api/2/statuscategory/" + std::to_string(category.id)},
              {"id", category.id},
              {"key", key},
              {"colorName", category.colour},
              {"name", category.name}};
}

// Looks up the id and category by display name. A name not listed below keeps id 10000 and
// category "new", which is how "To Do" gets its values. Search filters on the category key, so a
// new finished status has to be given "done" here.
Json status(JiraFlavour flavour, const std::string& name) {
  std::string id = "10000", category = "new";
  // The comma operator puts both assignments under the one if; splitting them into two statements
  // without braces would make the second unconditional.
  if (name == "In Progress") id = "3", category = "indeterminate";
  if (name == "Code Review") id = "10101", category = "indeterminate";
  if (name == "Done") id = "10001", category = "done";
  return Json{{"self", std::string(site_of(flavour)) + "/rest/api/2/status/" + id},
              {"description", ""},
              {"iconUrl", std::string(site_of(flavour)) + "/images/icons/statuses/generic.png"},
              {"name", name},
              {"id", id},
              {"statusCategory", status_category(flavour, category)}};
}

// The flavours identify a user differently: Cloud by accountId, Server by name and key. Code that
// reads name from a Cloud user finds nothing, so the two shapes must stay apart.
Json user(JiraFlavour flavour, const std::string& display_name, const std::string& login, const std::string& email) {
  const std::string site = site_of(flavour);
  Json avatars = {{"48x48", site + "/secure/useravatar?avatarId=10122"}, {"24x24", site + "/secure/useravatar?size=small&avatarId=10122"}};
  if (flavour == JiraFlavour::cloud) {
    // The first two letters of the login make the id differ between users: "agarcia" ends in "ag"
    // and "lromero" in "lr". Another login that starts with the same two letters would get the
    // same id.
    const std::string account_id = "5b10a2844c20165700ede2" + login.substr(0, 2);
    return Json{{"self", site + "/rest/api/2/user?accountId=" + account_id},
                {"accountId", account_id},
                {"emailAddress", email},
                {"avatarUrls", avatars},
                {"displayName", display_name},
                {"active", true},
                {"timeZone", "Europe/Madrid"},
                {"accountType", "atlassian"}};
  }
  return Json{{"self", site + "/rest/api/2/user?username=" + login},
              {"name", login},
              {"key", "JIRAUSER" + std::to_string(10100 + login.size())},
              {"emailAddress", email},
              {"avatarUrls", avatars},
              {"displayName", display_name},
              {"active", true},
              {"timeZone", "Europe/Madrid"}};
}

Json ana(JiraFlavour flavour) { return user(flavour, "Ana García", "agarcia", kFakeJiraCloudEmail); }
Json luis(JiraFlavour flavour) { return user(flavour, "Luis Romero", "lromero", "luis.romero@example.com"); }

// Builds a priority or an issue type. The kind is used as a path segment in both links, so
// "priority" with id "2" gives "/rest/api/2/priority/2".
Json named(JiraFlavour flavour, const std::string& kind, const std::string& id, const std::string& name) {
  return Json{{"self", std::string(site_of(flavour)) + "/rest/api/2/" + kind + "/" + id},
              {"iconUrl", std::string(site_of(flavour)) + "/images/icons/" + kind + "/" + id + ".svg"},
              {"name", name},
              {"id", id}};
}

// The id is the same for each key, so projects are told apart by key and name only.
Json project(JiraFlavour flavour, const std::string& key, const std::string& name) {
  return Json{{"self", std::string(site_of(flavour)) + "/rest/api/2/project/10001"},
              {"id", "10001"},
              {"key", key},
              {"name", name},
              {"projectTypeKey", "software"}};
}

// Cloud sends a sprint as an object, with the state in lower case and times in UTC. The dates are
// the same instants as in server_sprint, where 09:00+01:00 equals 08:00Z here.
Json cloud_sprint(int id, const std::string& name, const std::string& state) {
  return Json{{"id", id},
              {"name", name},
              {"state", state},
              {"boardId", 2},
              {"goal", ""},
              {"startDate", "2026-11-24T08:00:00.000Z"},
              {"endDate", "2026-12-08T08:00:00.000Z"}};
}

// Data Center's REST v2 writes sprints as the text of the sprint object.
std::string server_sprint(int id, const std::string& name, const std::string& state) {
  // A client has to pick the fields out of this string. The state is passed in upper case, an
  // unset date reads "<null>", and the id serves as the sequence too: id 12 gives "id=12" and
  // "sequence=12".
  return "com.atlassian.greenhopper.service.sprint.Sprint@3c3f1a[id=" + std::to_string(id) +
         ",rapidViewId=4,state=" + state + ",name=" + name +
         ",startDate=2026-11-24T09:00:00.000+01:00,endDate=2026-12-08T09:00:00.000+01:00,completeDate=<null>,"
         "activatedDate=2026-11-24T09:02:11.000+01:00,sequence=" +
         std::to_string(id) + ",goal=,autoStartStop=false,synced=false]";
}

// The numeric id is sent as a string, as the issue ids are. The author and date are used for the
// update members as well, so the comment reads as never edited.
Json comment(JiraFlavour flavour, const std::string& issue_id, int id, const Json& author, const std::string& body,
             const std::string& created) {
  return Json{{"self", std::string(site_of(flavour)) + "/rest/api/2/issue/" + issue_id + "/comment/" + std::to_string(id)},
              {"id", std::to_string(id)},
              {"author", author},
              {"body", body},
              {"updateAuthor", author},
              {"created", created},
              {"updated", created}};
}

Json comment_list(std::vector<Json> comments) {
  // Read before the vector is moved from, because its size cannot be relied on afterwards.
  const auto total = comments.size();
  return Json{{"comments", std::move(comments)}, {"maxResults", total}, {"total", total}, {"startAt", 0}};
}

// Builds a rich-text document instead of a plain string, with one paragraph holding one text node
// for each entry. Two entries give a content array of two; no entries give a document with empty
// content.
Json adf_paragraphs(const std::vector<std::string>& paragraphs) {
  Json content = Json::array();
  for (const auto& text : paragraphs) {
    // Json::array is spelled out so that content is an array even with a single node; a bare
    // braced list leaves nlohmann to choose the type from its elements.
    content.push_back(Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}});
  }
  return Json{{"type", "doc"}, {"version", 1}, {"content", content}};
}

// The caller supplies everything under fields. The id and key must differ between issues of one
// site, because find accepts either and returns the first match.
Json issue(JiraFlavour flavour, const std::string& id, const std::string& key, Json fields) {
  return Json{{"expand", "renderedFields,names,schema,operations,editmeta,changelog,versionedRepresentations"},
              {"id", id},
              {"self", std::string(site_of(flavour)) + "/rest/api/2/issue/" + id},
              {"key", key},
              {"fields", std::move(fields)}};
}

std::vector<Json> cloud_samples() {
  const auto c = JiraFlavour::cloud;
  std::vector<Json> review;
  const char* notes[] = {"Empiezo con el diseño.", "Subido el primer borrador.", "¿Cubrimos el caso sin red?",
                         "Sí, con un reintento.",  "Revisado, un par de notas.", "Notas resueltas.",
                         "Listo para QA."};
  // Gives ids 10200 to 10206 and dates from 2026-11-21 to 2026-11-27, with ana on even turns and
  // luis on odd ones. The day is one digit added to "2", so more than nine notes would break the
  // date.
  for (int i = 0; i < 7; ++i) {
    review.push_back(comment(c, "10101", 10200 + i, i % 2 ? luis(c) : ana(c), notes[i],
                             "2026-11-2" + std::to_string(i + 1) + "T10:15:00.000+0100"));
  }
  // The four issues differ in the shapes a client has to cope with. TAR-101 has a text
  // description, seven comments and two sprints; TAR-102 has a document as description and null
  // sprints; TAR-103 has null priority, assignee and description; TAR-99 is done, so an open-only
  // search leaves it out.
  return {
      issue(c, "10101", "TAR-101",
            Json{{"summary", "Sincronizar skills al iniciar la aplicación"},
                 {"status", status(c, "In Progress")},
                 {"priority", named(c, "priority", "2", "High")},
                 {"issuetype", named(c, "issuetype", "10001", "Story")},
                 {"project", project(c, "TAR", "Tarvo Dev")},
                 {"assignee", ana(c)},
                 {"reporter", luis(c)},
                 {"updated", "2026-12-01T09:30:12.000+0100"},
                 {"description", "Al abrir la aplicación se *sincronizan* las skills de la organización activa."},
                 {"labels", Json::array({"sync", "desktop"})},
                 {"comment", comment_list(review)},
                 {"customfield_10014", "TAR-90"},
                 {"customfield_10020", Json::array({cloud_sprint(7, "TAR Sprint 6", "closed"),
                                                    cloud_sprint(8, "TAR Sprint 7", "active")})}}),
      issue(c, "10102", "TAR-102",
            Json{{"summary", "Error al guardar la cuenta Jira"},
                 {"status", status(c, "To Do")},
                 {"priority", named(c, "priority", "1", "Highest")},
                 {"issuetype", named(c, "issuetype", "10004", "Bug")},
                 {"project", project(c, "TAR", "Tarvo Dev")},
                 {"assignee", ana(c)},
                 {"reporter", ana(c)},
                 {"updated", "2026-11-30T17:02:45.000+0100"},
                 {"description", adf_paragraphs({"Al guardar una cuenta nueva se pierde la anterior.",
                                                 "Pasos: añadir dos cuentas seguidas."})},
                 {"labels", Json::array()},
                 {"comment", comment_list({comment(c, "10102", 10300, luis(c), "Lo reproduzco.",
                                                   "2026-11-30T17:10:00.000+0100")})},
                 {"customfield_10014", nullptr},
                 {"customfield_10020", nullptr}}),
      issue(c, "10103", "TAR-103",
            Json{{"summary", "Documentar el ciclo de desarrollo"},
                 {"status", status(c, "Code Review")},
                 {"priority", nullptr},
                 {"issuetype", named(c, "issuetype", "10002", "Task")},
                 {"project", project(c, "TAR", "Tarvo Dev")},
                 {"assignee", nullptr},
                 {"reporter", luis(c)},
                 {"updated", "2026-11-29T11:45:00.000+0100"},
                 {"description", nullptr},
                 {"labels", Json::array({"docs"})},
                 {"comment", comment_list({})},
                 {"customfield_10014", nullptr},
                 {"customfield_10020", Json::array({cloud_sprint(8, "TAR Sprint 7", "active")})}}),
      issue(c, "10099", "TAR-99",
            Json{{"summary", "Primer arranque en Linux"},
                 {"status", status(c, "Done")},
                 {"priority", named(c, "priority", "3", "Medium")},
                 {"issuetype", named(c, "issuetype", "10002", "Task")},
                 {"project", project(c, "TAR", "Tarvo Dev")},
                 {"assignee", ana(c)},
                 {"reporter", ana(c)},
                 {"updated", "2026-11-20T08:00:00.000+0100"},
                 {"description", "Hecho."},
                 {"labels", Json::array({"linux"})},
                 {"comment", comment_list({})},
                 {"customfield_10014", nullptr},
                 {"customfield_10020", Json::array({cloud_sprint(7, "TAR Sprint 6", "closed")})}}),
  };
}

std::vector<Json> server_samples() {
  const auto s = JiraFlavour::server;
  // OPS-7 carries wiki markup, two comments and two sprints as text; OPS-8 has a null description,
  // no labels, no comments and null sprints. Neither is done, so an open-only search returns both.
  return {
      issue(s, "20007", "OPS-7",
            Json{{"summary", "Renovar el certificado del proxy"},
                 {"status", status(s, "In Progress")},
                 {"priority", named(s, "priority", "2", "High")},
                 {"issuetype", named(s, "issuetype", "10002", "Task")},
                 {"project", project(s, "OPS", "Operaciones")},
                 {"assignee", ana(s)},
                 {"reporter", luis(s)},
                 {"updated", "2026-11-28T16:04:51.000+0100"},
                 {"description", "h2. Contexto\nEl certificado caduca el *15 de diciembre*."},
                 {"labels", Json::array({"infra", "tls"})},
                 {"comment", comment_list({comment(s, "20007", 30001, luis(s), "Pedido a seguridad.",
                                                   "2026-11-27T09:00:00.000+0100"),
                                           comment(s, "20007", 30002, ana(s), "Recibido.",
                                                   "2026-11-28T16:04:51.000+0100")})},
                 {"customfield_10020", Json::array({server_sprint(11, "OPS Sprint 11", "CLOSED"),
                                                    server_sprint(12, "OPS Sprint 12", "ACTIVE")})}}),
      issue(s, "20008", "OPS-8",
            Json{{"summary", "Alertas duplicadas en el turno de noche"},
                 {"status", status(s, "To Do")},
                 {"priority", named(s, "priority", "3", "Medium")},
                 {"issuetype", named(s, "issuetype", "10004", "Bug")},
                 {"project", project(s, "OPS", "Operaciones")},
                 {"assignee", ana(s)},
                 {"reporter", ana(s)},
                 {"updated", "2026-11-26T22:13:08.000+0100"},
                 {"description", nullptr},
                 {"labels", Json::array()},
                 {"comment", comment_list({})},
                 {"customfield_10020", nullptr}}),
  };
}

// The member named to holds a complete status object, so that issue_post can copy it straight into
// the issue.
Json transition(JiraFlavour flavour, const std::string& id, const std::string& name, const std::string& to) {
  return Json{{"id", id},        {"name", name},       {"to", status(flavour, to)}, {"hasScreen", false},
              {"isGlobal", true}, {"isInitial", false}, {"isAvailable", true},     {"isConditional", false},
              {"isLooped", false}};
}

// Extends the ana user, who is also the author of each comment added by POST. A client can thus
// match its own comments against this answer.
Json myself(JiraFlavour flavour) {
  Json me = ana(flavour);
  me["locale"] = "es_ES";
  me["groups"] = Json{{"size", 2}, {"items", Json::array()}};
  me["applicationRoles"] = Json{{"size", 1}, {"items", Json::array()}};
  me["expand"] = "groups,applicationRoles";
  return me;
}

}  // namespace

// ---- The site --------------------------------------------------------------

struct FakeJira::State {
  // Set once in the constructor before a route exists and not changed later, so it is read without
  // the mutex. The members below the mutex are read and written under it.
  JiraFlavour flavour;
  // Mutable because authorized is const and still has to lock.
  mutable std::mutex mutex;
  std::vector<Json> issues;
  bool check_credentials = true;
  int next_comment_id = 90000;

  // Compares the whole header value exactly, including the case of the scheme. The lock is held
  // only inside this call and is free again when the handler starts.
  bool authorized(const RecordedRequest& request) const {
    std::lock_guard lock(mutex);
    if (!check_credentials) return true;
    const std::string given = request.header("authorization");
    if (flavour == JiraFlavour::cloud) {
      // Basic credentials are the base64 form of "email:token", so a client that sends the token
      // alone is refused.
      return given == "Basic " + base64(std::string(kFakeJiraCloudEmail) + ":" + kFakeJiraCloudToken);
    }
    return given == std::string("Bearer ") + kFakeJiraServerToken;
  }

  // Accepts "TAR-101" as well as "10101". The caller must hold the mutex, and must not use the
  // pointer after releasing it, since replacing the issues destroys the element it points to.
  Json* find(const std::string& key_or_id) {
    for (auto& item : issues) {
      if (item["key"] == key_or_id || item["id"] == key_or_id) return &item;
    }
    return nullptr;
  }

  // Only the requested fields, as Jira answers them.
  static Json with_fields(const Json& item, const std::optional<std::string>& fields) {
    // Without a fields parameter the issue is returned whole. An empty parameter is different: it
    // names no known field, so the answer has an empty fields object.
    if (!fields || *fields == "*all") return item;
    // Works on a copy, so the stored issue keeps the fields that are left out of this answer.
    Json out = item;
    Json kept = Json::object();
    size_t start = 0;
    while (start <= fields->size()) {
      size_t end = fields->find(',', start);
      if (end == std::string::npos) end = fields->size();
      const std::string name = fields->substr(start, end - start);
      // Names the issue does not have are dropped without an error: "summary,foo" keeps just
      // summary. The contains check must come first, because indexing a const Json needs the key
      // to exist.
      if (item["fields"].contains(name)) kept[name] = item["fields"][name];
      start = end + 1;
    }
    out["fields"] = kept;
    return out;
  }

  // The JQL is not evaluated. The one thing looked for is the literal text "statusCategory !=
  // Done"; projects, ordering and other clauses have no effect, and issues come back in stored
  // order. With the Cloud samples, that text and maxResults=2 give TAR-101 and TAR-102.
  FakeResponse search(const RecordedRequest& request, bool paged_by_token) {
    const std::string jql = query_param(request.query, "jql").value_or("");
    const auto fields = query_param(request.query, "fields");
    const int max_results = std::stoi(query_param(request.query, "maxResults").value_or("50"));
    const bool open_only = jql.find("statusCategory != Done") != std::string::npos;
    Json found = Json::array();
    std::lock_guard lock(mutex);
    for (const auto& item : issues) {
      // This test comes before the limit, so skipped issues do not use up places in the page.
      if (open_only && item["fields"]["status"]["statusCategory"]["key"] == "done") continue;
      if (static_cast<int>(found.size()) >= max_results) break;
      found.push_back(with_fields(item, fields));
    }
    // The token form has no total and says it is the last page, so a client that pages correctly
    // stops after one request.
    if (paged_by_token) return json_answer(200, Json{{"issues", found}, {"isLast", true}});
    return json_answer(200, Json{{"expand", "schema,names"},
                                 {"startAt", 0},
                                 {"maxResults", max_results},
                                 {"total", found.size()},
                                 {"issues", found}});
  }

  // The rest argument is what follows the key, with its slash, or empty for the issue itself. The
  // issue is looked up first, so an unknown key gets the JSON error whatever follows it; an
  // unknown tail on a known issue gets a 404 with no body.
  FakeResponse issue_get(const std::string& key, const std::string& rest, const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    Json* item = find(key);
    if (!item) return error_messages(404, "Issue does not exist or you do not have permission to see it.");
    if (rest.empty()) return json_answer(200, with_fields(*item, query_param(request.query, "fields")));
    if (rest == "/transitions") {
      return json_answer(200, Json{{"expand", "transitions"}, {"transitions", transitions()}});
    }
    if (rest == "/comment") return json_answer(200, (*item)["fields"]["comment"]);
    return FakeResponse{404, "", {}};
  }

  // The checks run in a fixed order: unknown issue 404, body that is not JSON 400, then the tail,
  // with 405 for one it does not know. An unknown issue therefore gives 404 even when the body is
  // broken.
  FakeResponse issue_post(const std::string& key, const std::string& rest, const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    Json* item = find(key);
    if (!item) return error_messages(404, "Issue does not exist or you do not have permission to see it.");
    Json body;
    try {
      body = Json::parse(request.body);
    } catch (const std::exception&) {
      return error_messages(400, "Unexpected character in request body.");
    }
    if (rest == "/transitions") {
      // The id stays null when a level is absent or has the wrong type, so a body such as "[]"
      // ends in the 400 below and not in an exception.
      const Json id = body.is_object() && body.contains("transition") && body["transition"].is_object()
                          ? body["transition"].value("id", Json())
                          : Json();
      for (const auto& offered : transitions()) {
        // Only a string matches: {"transition":{"id":"31"}} moves the issue to Done, while the
        // number 31 is refused. The full status is copied, category included, so the next
        // open-only search already leaves the issue out.
        if (id.is_string() && offered["id"] == id) {
          (*item)["fields"]["status"] = offered["to"];
          return FakeResponse{204, "", {}};
        }
      }
      // A value that is not a string is printed as JSON, so an absent id is reported as 'null'.
      return error_messages(400, "Transition id '" + (id.is_string() ? id.get<std::string>() : id.dump()) +
                                     "' is not valid for this issue.");
    }
    if (rest == "/comment") {
      // The order matters, since get<std::string> throws on a value that is not a string. A text
      // of blanks alone passes, as only the empty string is refused.
      if (!body.is_object() || !body.contains("body") || !body["body"].is_string() ||
          body["body"].get<std::string>().empty()) {
        return json_answer(400, Json{{"errorMessages", Json::array()}, {"errors", {{"comment", "Comment body can not be empty!"}}}});
      }
      // Ids count up from 90000, clear of the sample comments, and the mutex held here keeps them
      // unique. The date is fixed, so tests can compare the whole answer.
      Json added = comment(flavour, (*item)["id"].get<std::string>(), next_comment_id++, ana(flavour),
                           body["body"].get<std::string>(),
                           "2026-12-17T10:00:00.000+0100");
      Json& list = (*item)["fields"]["comment"];
      list["comments"].push_back(added);
      // Both counts are taken from the array after the push, so they agree with it: the first
      // comment added to TAR-101 takes them from 7 to 8.
      list["total"] = list["comments"].size();
      list["maxResults"] = list["comments"].size();
      return json_answer(201, added);
    }
    return FakeResponse{405, "", {}};
  }

  // The same three are offered whatever status the issue is in, and the names differ from the
  // target statuses: "Hecho" leads to "Done". It reads just the flavour, so it can be called with
  // the mutex held.
  Json transitions() const {
    return Json::array({transition(flavour, "11", "Por hacer", "To Do"), transition(flavour, "21", "En curso", "In Progress"),
                        transition(flavour, "31", "Hecho", "Done")});
  }
};

FakeJira::FakeJira(FakeHttpServer& server, JiraFlavour flavour) : state_(std::make_shared<State>()) {
  // Flavour and issues are set before the first route is registered, because a request may arrive
  // as soon as one exists.
  state_->flavour = flavour;
  state_->issues = sample_issues(flavour);
  // Lambdas capture this local copy and not the member, so they own the state and do not depend on
  // the FakeJira object.
  auto state = state_;
  // Wraps a handler so that it runs only after the credentials pass. The return type is deduced
  // from both branches, so a wrapped handler must return exactly FakeResponse.
  auto guarded = [state](auto handler) {
    return [state, handler](const RecordedRequest& request) {
      if (!state->authorized(request)) return unauthorized(state->flavour);
      return handler(request);
    };
  };

  for (const char* path : {"/rest/api/2/myself", "/rest/api/3/myself"}) {
    server.route("GET", path, guarded([flavour](const RecordedRequest&) { return json_answer(200, myself(flavour)); }));
  }

  if (flavour == JiraFlavour::cloud) {
    // Guarded like the others, so wrong credentials get a 401 here and the 410 is seen only by an
    // authenticated client.
    server.route("GET", "/rest/api/2/search", guarded([](const RecordedRequest&) {
                   return error_messages(410,
                                         "The requested API has been removed. Please migrate to the /rest/api/3/search/jql "
                                         "API. A full migration guideline is available at "
                                         "https://developer.atlassian.com/changelog/#CHANGE-2046");
                 }));
    for (const char* path : {"/rest/api/2/search/jql", "/rest/api/3/search/jql"}) {
      server.route("GET", path, guarded([state](const RecordedRequest& r) { return state->search(r, true); }));
    }
  } else {
    server.route("GET", "/rest/api/2/search", guarded([state](const RecordedRequest& r) { return state->search(r, false); }));
  }

  // Takes no credentials, so a harness can use it whichever flavour is installed. The body is
  // parsed and checked before the lock is taken, and a bad one gets a 400 and leaves the current
  // issues as they were.
  server.route("POST", "/__fake/jira/issues", [state](const RecordedRequest& request) {
    Json issues;
    try {
      issues = Json::parse(request.body);
    } catch (const std::exception& e) {
      return json_answer(400, Json{{"error", e.what()}});
    }
    if (!issues.is_array()) return json_answer(400, Json{{"error", "expected an array of issues"}});
    std::lock_guard lock(state->mutex);
    // Replaces the list as a whole. The comment counter is not reset, so ids keep rising across
    // replacements.
    state->issues.assign(issues.begin(), issues.end());
    return json_answer(200, Json{{"ok", true}});
  });

  // /rest/api/2/issue/<key or id>[/transitions|/comment]; the key is one
  // percent-encoded path segment.
  const std::string issue_prefix = "/rest/api/2/issue/";
  // Turns "/rest/api/2/issue/TAR-101/transitions" into "TAR-101" and "/transitions"; without a
  // second slash the rest is empty. The slash is searched before decoding, so an escaped "%2F"
  // stays inside the key. Cutting by length relies on the path starting with the prefix, as
  // route_prefix ensures.
  auto split = [issue_prefix](const RecordedRequest& request) {
    const std::string tail = request.path.substr(issue_prefix.size());
    const size_t slash = tail.find('/');
    const std::string segment = tail.substr(0, slash);
    return std::pair{url_decode(segment, false), slash == std::string::npos ? std::string() : tail.substr(slash)};
  };
  server.route_prefix("GET", issue_prefix, guarded([state, split](const RecordedRequest& r) {
                        auto [key, rest] = split(r);
                        return state->issue_get(key, rest, r);
                      }));
  server.route_prefix("POST", issue_prefix, guarded([state, split](const RecordedRequest& r) {
                        auto [key, rest] = split(r);
                        return state->issue_post(key, rest, r);
                      }));
}

void FakeJira::set_issues(std::vector<Json> issues) {
  std::lock_guard lock(state_->mutex);
  state_->issues = std::move(issues);
}

// Returns a copy made under the lock, so later requests do not change what the caller holds. An id
// works as well as a key, since find takes both.
FakeJira::Json FakeJira::issue(const std::string& key) const {
  std::lock_guard lock(state_->mutex);
  const Json* item = state_->find(key);
  return item ? *item : Json();
}

// Takes effect from the next request, because authorized reads the flag under the same mutex each
// time.
void FakeJira::set_check_credentials(bool check) {
  std::lock_guard lock(state_->mutex);
  state_->check_credentials = check;
}

// Builds new objects on each call, so a test can edit the result and pass it to set_issues without
// affecting another site.
std::vector<FakeJira::Json> FakeJira::sample_issues(JiraFlavour flavour) {
  return flavour == JiraFlavour::cloud ? cloud_samples() : server_samples();
}

// The temporary is destroyed at the end of the statement; the routes go on working because their
// lambdas share the state.
void install_jira_cloud_profile(FakeHttpServer& server) { FakeJira(server, JiraFlavour::cloud); }
void install_jira_server_profile(FakeHttpServer& server) { FakeJira(server, JiraFlavour::server); }

}  // namespace tarvo::testing
