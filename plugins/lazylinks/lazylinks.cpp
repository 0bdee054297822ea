// Example parse plug-in for lazy-loading gallery pages, whose pictures sit in "data-src"
// attributes that a link extractor reading href/src does not see. Each tag with a data-src gives
// one link; its data-title (when the plug-in is set to return titles) follows the character 16.
//
// Settings come from "lazylinks.ini" beside the library, read once when the host list is asked:
//   Hosts=http://gallery.test;http://other.test    the hosts handled ("http://" + host)
//   IncludeTitle=1                                   return link + character 16 + title
//   CodePage=1251                                    Windows code page of the handled pages
// Without the file the plug-in handles no host.
//
// Calling contract: texts are zero-terminated in the locale's narrow encoding; a returned text
// stays valid until the next call of the same export in the same thread.

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct Settings {
  std::string Hosts; // lines separated by "\r\n"
  bool IncludeTitle = false;
  std::int32_t CodePage = 0;
};

Settings GSettings;

std::string Trim(const std::string &AText) {
  const auto first = AText.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return std::string();
  return AText.substr(first, AText.find_last_not_of(" \t\r\n") - first + 1);
}

std::string SettingsFileName() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&SettingsFileName), &info) || !info.dli_fname)
    return std::string();
  std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "lazylinks.ini";
}

void LoadSettings() {
  GSettings = Settings();
  std::ifstream file(SettingsFileName());
  std::string line;
  while (std::getline(file, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (key == "Hosts") {
      std::string::size_type start = 0;
      while (start <= value.size()) {
        const auto end = value.find(';', start);
        const std::string host = Trim(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!host.empty())
          GSettings.Hosts += host + "\r\n";
        if (end == std::string::npos)
          break;
        start = end + 1;
      }
    } else if (key == "IncludeTitle") {
      GSettings.IncludeTitle = std::atoi(value.c_str()) != 0;
    } else if (key == "CodePage") {
      GSettings.CodePage = std::atoi(value.c_str());
    }
  }
}

// The value of the attribute AName inside one tag's text, or nothing when the tag lacks it.
bool AttributeValue(const std::string &ATag, const std::string &AName, std::string &AValue) {
  std::string::size_type pos = 0;
  while ((pos = ATag.find(AName, pos)) != std::string::npos) {
    const bool wordStart =
        pos > 0 && (ATag[pos - 1] == ' ' || ATag[pos - 1] == '\t' || ATag[pos - 1] == '\n' || ATag[pos - 1] == '\r');
    auto at = pos + AName.size();
    pos = at;
    if (!wordStart)
      continue;
    while (at < ATag.size() && ATag[at] == ' ')
      ++at;
    if (at >= ATag.size() || ATag[at] != '=')
      continue;
    ++at;
    while (at < ATag.size() && ATag[at] == ' ')
      ++at;
    if (at >= ATag.size())
      return false;
    if (ATag[at] == '"' || ATag[at] == '\'') {
      const auto close = ATag.find(ATag[at], at + 1);
      AValue = ATag.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
    } else {
      const auto end = ATag.find_first_of(" \t\r\n>", at);
      AValue = ATag.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return true;
  }
  return false;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const char *HandleUrls() {
  LoadSettings();
  return GSettings.Hosts.c_str();
}

__attribute__((visibility("default"))) unsigned char UrlIncludeTitle() { return GSettings.IncludeTitle ? 1 : 0; }

__attribute__((visibility("default"))) std::int32_t GetCodePage() { return GSettings.CodePage; }

__attribute__((visibility("default"))) const char *Parse(const char * /*AUrl*/, const char *AHtmlText) {
  // Parse runs in several threads at once: each keeps its own result.
  thread_local std::string result;
  result.clear();
  const std::string html = AHtmlText ? AHtmlText : "";
  std::string::size_type pos = 0;
  while ((pos = html.find('<', pos)) != std::string::npos) {
    const auto end = html.find('>', pos);
    const std::string tag = html.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? html.size() : end;
    std::string link;
    if (!AttributeValue(tag, "data-src", link) || Trim(link).empty())
      continue;
    result += Trim(link);
    if (GSettings.IncludeTitle) {
      std::string title;
      AttributeValue(tag, "data-title", title);
      result += '\x10';
      result += title;
    }
    result += "\r\n";
  }
  return result.c_str();
}
}
