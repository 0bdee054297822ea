// Link-finding throughput over a folder of real HTML pages: our reader + link extractor (from the
// page's UTF-8 bytes, decoding included) beside gumbo parsing the same bytes into its tree and
// collecting every href and src value. Both run over all pages in each round, in alternation, so
// that a busy machine slows both alike; the best round of each counts. Our extractor runs with its
// extended search (srcset, lazy-loading attributes, CSS, page image) unless "plain" is given.
//   html_bench FOLDER [ROUNDS] [plain]
#include "Lib/Download/yUrl.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <gumbo.h>
#include <string>
#include <vector>

namespace {

std::vector<QByteArray> LoadPages(const QString &AFolder) {
  std::vector<QByteArray> pages;
  QDirIterator it(AFolder, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly))
      pages.push_back(file.readAll());
  }
  return pages;
}

bool gExtendedLinks = true;

// Links found by our extractor in all pages.
qint64 OurLinks(const std::vector<QByteArray> &APages) {
  qint64 links = 0;
  for (const QByteArray &page : APages) {
    TyaUrlParser parser;
    parser.SetExtendedLinks(gExtendedLinks);
    parser.ParseString(QString::fromUtf8(page));
    links += parser.ResultList().Count();
  }
  return links;
}

void CollectGumboLinks(const GumboNode *ARoot, std::vector<std::string> &ALinks) {
  std::vector<const GumboNode *> stack{ARoot};
  while (!stack.empty()) {
    const GumboNode *node = stack.back();
    stack.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
      continue;
    const GumboElement &element = node->v.element;
    for (const char *name : {"href", "src"})
      if (const GumboAttribute *attribute = gumbo_get_attribute(&element.attributes, name))
        ALinks.emplace_back(attribute->value);
    for (unsigned i = element.children.length; i-- > 0;)
      stack.push_back(static_cast<const GumboNode *>(element.children.data[i]));
  }
}

// Links (href and src values) found by gumbo in all pages.
qint64 GumboLinks(const std::vector<QByteArray> &APages) {
  qint64 links = 0;
  std::vector<std::string> found;
  for (const QByteArray &page : APages) {
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, page.constData(), page.size());
    found.clear();
    CollectGumboLinks(output->root, found);
    links += static_cast<qint64>(found.size());
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  return links;
}

// Runs ALinksOf over the pages: the MB/s reached; ALinks gets the links found.
double TimedMBps(qint64 ABytes, qint64 (*ALinksOf)(const std::vector<QByteArray> &),
                 const std::vector<QByteArray> &APages, qint64 &ALinks) {
  QElapsedTimer timer;
  timer.start();
  ALinks = ALinksOf(APages);
  return ABytes / 1e6 / (timer.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [ROUNDS] [plain]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  gExtendedLinks = !(argc > 3 && std::string(argv[3]) == "plain");
  const std::vector<QByteArray> pages = LoadPages(QString::fromLocal8Bit(argv[1]));
  qint64 bytes = 0;
  for (const QByteArray &page : pages)
    bytes += page.size();
  if (bytes == 0) {
    std::fprintf(stderr, "no HTML pages under %s\n", argv[1]);
    return 1;
  }
  std::printf("corpus: %zu pages, %.1f MB, %d rounds, %s search\n", pages.size(), bytes / 1e6, rounds,
              gExtendedLinks ? "extended" : "plain");

  double ours = 0, gumbo = 0;
  qint64 ourLinks = 0, gumboLinks = 0;
  std::vector<double> ratios;
  for (int round = 1; round <= rounds; ++round) {
    const double o = TimedMBps(bytes, &OurLinks, pages, ourLinks);
    const double g = TimedMBps(bytes, &GumboLinks, pages, gumboLinks);
    std::printf("round %d: reader+extractor %.1f MB/s, gumbo %.1f MB/s, ratio %.2fx\n", round, o, g, o / g);
    ours = std::max(ours, o);
    gumbo = std::max(gumbo, g);
    ratios.push_back(o / g);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("reader+extractor: %.1f MB/s (%lld links, each page's distinct links)\n", ours,
              static_cast<long long>(ourLinks));
  std::printf("gumbo:            %.1f MB/s (%lld href/src values)\n", gumbo, static_cast<long long>(gumboLinks));
  std::printf("ratio:            %.2fx best against best; by round %.2fx median, %.2fx to %.2fx\n", ours / gumbo,
              ratios[ratios.size() / 2], ratios.front(), ratios.back());
  return 0;
}
