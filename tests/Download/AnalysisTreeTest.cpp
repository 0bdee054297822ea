// Crawl tree: state propagation and the freeing that climbs the tree.
#include "Lib/Download/yAnalysis.h"

#include <gtest/gtest.h>

namespace {

TyaUrlNode *AddUrlChild(TyaUrlNode &AParent, const QString &AUrl) {
  auto *child = static_cast<TyaUrlNode *>(AParent.AddChild());
  child->SetUrl(AUrl);
  child->SetLevel(AParent.Level() + 1);
  return child;
}

} // namespace

TEST(AnalysisTree, ChildlessNodeEndsAndNotifiesItsParent) {
  TyaUrlNode root;
  TyaUrlNode *child = AddUrlChild(root, QStringLiteral("http://h/a.html"));
  EXPECT_EQ(child->ParentUrlNode(), &root);
  EXPECT_EQ(child->Level(), 0); // root level -1 + 1: the caller sets levels
  child->UpdateNodeState();
  EXPECT_EQ(child->NodeState(), unsEnd);
  EXPECT_EQ(root.NodeState(), unsEnd);
}

TEST(AnalysisTree, FreeingClimbsTheTreeButNeverFreesTheRoot) {
  TyaUrlNode root;
  root.SetLevel(0);
  TyaUrlNode *page = AddUrlChild(root, QStringLiteral("http://h/p.html"));
  TyaUrlNode *first = AddUrlChild(*page, QStringLiteral("http://h/1.jpg"));
  TyaUrlNode *second = AddUrlChild(*page, QStringLiteral("http://h/2.jpg"));
  AddUrlChild(root, QStringLiteral("http://h/other.html"));

  first->SetNodeState(unsEnd);
  first->CheckFree();
  EXPECT_EQ(page->ChildCount(), 1);
  EXPECT_NE(page->NodeState(), unsEnd);

  // The last child ends its parent; freeing it frees the parent too.
  second->SetNodeState(unsEnd);
  EXPECT_EQ(page->NodeState(), unsEnd);
  EXPECT_NE(root.NodeState(), unsEnd);
  second->CheckFree();
  ASSERT_EQ(root.ChildCount(), 1);
  EXPECT_EQ(root.GetChildUrlNode(0)->Url(), QStringLiteral("http://h/other.html"));

  root.GetChildUrlNode(0)->SetNodeState(unsEnd);
  root.GetChildUrlNode(0)->CheckFree();
  EXPECT_EQ(root.ChildCount(), 0);
  EXPECT_EQ(root.NodeState(), unsEnd);
  root.CheckFree(); // without a URL-node parent: stays
  EXPECT_EQ(root.NodeState(), unsEnd);
}

TEST(AnalysisTree, FreeNodeOfAStrangerOnlyRechecks) {
  TyaUrlNode root;
  TyaUrlNode *page = AddUrlChild(root, QStringLiteral("http://h/p.html"));
  TyaUrlNode stranger;
  page->SetNodeState(unsEnd);
  page->FreeNode(&stranger); // not a child: nothing freed, but page checks itself and goes
  EXPECT_EQ(root.ChildCount(), 0);
}

TEST(AnalysisTree, ErrorTextAndListCopy) {
  TyaUrlNode node;
  node.SetUrl(QStringLiteral("http://h/x.html"));
  TyaUrlNode *sender = nullptr;
  node.SetOnError([&](TyaUrlNode *ANode) { sender = ANode; });
  node.DoError(QStringLiteral("HTTP/1.1 404 Not Found"));
  EXPECT_EQ(node.LastError(), QStringLiteral("http://h/x.html#HTTP/1.1 404 Not Found"));
  EXPECT_EQ(sender, &node);

  TyaStringList links;
  links.SetNameValueSeparator(QChar(16));
  links.Add(QStringLiteral("a.jpg") + QChar(16) + QStringLiteral("A"));
  node.SetUrlList(links);
  EXPECT_EQ(node.UrlList().NameValueSeparator(), QChar(16));
  EXPECT_EQ(node.UrlList().Names(0), QStringLiteral("a.jpg"));
}
