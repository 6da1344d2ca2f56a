// PageWidget: the base of the console's page widgets. A page widget is the
// PageView of its page model: the model reports each change, from a worker
// or from the user-interface thread, and the widget redraws the part that
// changed on the user-interface thread (through the window's UiGate, so a
// worker goes on once its change is drawn).
//
// The base draws what every page has: the client tree, the controls bound
// to the model's control numbers (enabled or not), the progress bar and
// the counts text. A page draws the rest in ApplyPage.
//
// The model reaches the widget through a member of the base, not through
// the widget itself: while a page widget is destroyed, its derived parts
// go first, and a worker's report that comes meanwhile must not dispatch
// through the widget's changing virtual table. The base's destructor
// detaches (waiting for a report in flight); the gate must be closed by
// then, so that such a report does not wait for the user-interface thread.
#pragma once

#include <QWidget>

#include <vector>

#include "VXAdmin/pages/page_model.h"
#include "VXAdmin/ui/ui_gate.h"

class QLabel;
class QProgressBar;

namespace vxadmin::ui {

class ClientTreeView;

class PageWidget : public QWidget {
  Q_OBJECT
 public:
  PageWidget(UiGate* gate, pages::PageModel* model, QWidget* parent = nullptr);
  ~PageWidget() override;

  // Starts and ends drawing the model: Attach after the widgets are made,
  // Detach before the model goes (after the gate is closed when workers may
  // still run).
  void Attach();
  void Detach();

  // Reloads the page's tree from the client list file (the page's reload
  // message, also sent when the client picker changed the list).
  virtual void ReloadTree();

  pages::PageModel* model() const { return model_; }
  ClientTreeView* tree_view() const { return tree_; }
  QProgressBar* progress_bar() const { return progress_; }
  QLabel* counts_label() const { return counts_; }

 protected:
  // The page's own changes (rows, selections, control values); the base
  // has drawn its parts already.
  virtual void ApplyPage(const pages::PageChange& change) { (void)change; }
  // Draws every part from the model (after Attach).
  virtual void ApplyAll();

  // Parts the base keeps in step with the model; any may be left out.
  ClientTreeView* MakeTree();
  QProgressBar* MakeProgress();
  QLabel* MakeCounts();
  // `widget` is enabled as the model's control `control` is.
  void Bind(QWidget* widget, int control);

  UiGate* gate() const { return gate_; }

 private:
  // The model's view: hands each change to the user-interface thread.
  class ModelLink : public pages::PageView {
   public:
    explicit ModelLink(PageWidget* widget) : widget_(widget) {}
    void OnPageChanged(const pages::PageChange& change) override;

   private:
    PageWidget* const widget_;
  };

  void Apply(const pages::PageChange& change);
  void ApplyControls();

  UiGate* const gate_;
  pages::PageModel* const model_;
  ClientTreeView* tree_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* counts_ = nullptr;
  std::vector<std::pair<QWidget*, int>> bound_;
  bool attached_ = false;
  ModelLink link_{this};
};

}  // namespace vxadmin::ui
