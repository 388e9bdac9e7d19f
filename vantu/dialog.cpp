// The dialog module.
#include "vantu/dialog.h"

#include <fstream>
#include <memory>
#include <utility>

#include "base/ascii.h"
#include "base/file.h"
#include "vantu/i18n/catalog.h"
#include "vantu/internal/l10n/messages_gen.h"
#include "vantu/locale_internal.h"
#include "vantu/mainloop_internal.h"

namespace vantu {

DialogModule Dialog;

namespace {

// Shows a dialog on the main thread and waits for its answer; nullopt when the loop stopped.
template <typename T, typename Show>
std::optional<T> shown(Show show) {
  auto slot = newResultSlot<T>();
  if (!Framework::Current().mainLoop().post([slot, show = std::move(show)]() mutable {
        show([slot](T answer) { deliver(slot, std::move(answer)); });
      })) {
    return std::nullopt;
  }
  return await(slot);
}

}  // namespace

base::Result<std::vector<std::string>> DialogModule::Open(const OpenDialogOptions& o) {
  requireInitialized("Dialog.Open");
  auto rec = std::make_shared<platform::OpenDialogOptions>();
  rec->Title = o.Title;
  rec->DefaultPath = o.DefaultPath;
  rec->ButtonLabel = o.ButtonLabel;
  rec->Message = o.Message;
  rec->Filters = o.Filters;
  rec->OpenFiles = !o.Directory;
  rec->OpenDirectories = o.Directory;
  rec->Multiple = o.Multiple;
  rec->ShowHiddenFiles = o.ShowHiddenFiles;
  rec->CreateDirectories = o.CreateDirectories;
  rec->TreatPackagesAsDirectories = o.TreatPackagesAsDirectories;
  using Answer = std::pair<std::vector<std::string>, base::Error>;
  auto got = shown<Answer>([parent = o.Parent, rec](auto done) {
    backend().Dialogs().ShowOpenDialog(parent, rec,
                                       [done](std::vector<std::string> p, base::Error e) {
                                         done(Answer{std::move(p), std::move(e)});
                                       });
  });
  if (!got) return std::unexpected(loopStopped());
  if (got->second) return std::unexpected(got->second);
  return std::move(got->first);
}

base::Result<std::string> DialogModule::Save(const SaveDialogOptions& o) {
  requireInitialized("Dialog.Save");
  auto rec = std::make_shared<platform::SaveDialogOptions>();
  rec->Title = o.Title;
  rec->DefaultPath = o.DefaultPath;
  rec->ButtonLabel = o.ButtonLabel;
  rec->Message = o.Message;
  rec->NameFieldLabel = o.NameFieldLabel;
  rec->Filters = o.Filters;
  rec->ShowHiddenFiles = o.ShowHiddenFiles;
  rec->CreateDirectories = o.CreateDirectories;
  rec->TreatPackagesAsDirectories = o.TreatPackagesAsDirectories;
  using Answer = std::pair<std::string, base::Error>;
  auto got = shown<Answer>([parent = o.Parent, rec](auto done) {
    backend().Dialogs().ShowSaveDialog(parent, rec, [done](std::string p, base::Error e) {
      done(Answer{std::move(p), std::move(e)});
    });
  });
  if (!got) return std::unexpected(loopStopped());
  if (got->second) return std::unexpected(got->second);
  return std::move(got->first);
}

base::Result<std::string> DialogModule::SaveCopy(const std::string& source,
                                                 const std::string& name) {
  requireInitialized("Dialog.SaveCopy");
  if (auto* device = platform::As<platform::DeviceBackend>(backend())) {
    using Answer = std::pair<std::string, base::Error>;
    auto got = shown<Answer>([source, name, device](auto done) {
      device->SaveFile(source, name, [done](std::string p, base::Error e) {
        done(Answer{std::move(p), std::move(e)});
      });
    });
    if (!got) return std::unexpected(loopStopped());
    if (got->second) return std::unexpected(got->second);
    return std::move(got->first);
  }
  SaveDialogOptions o;
  o.DefaultPath = name;
  auto path = Save(o);
  if (!path || path->empty()) return path;
  auto bytes = base::ReadFile(source);
  if (!bytes) return std::unexpected(bytes.error());
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  out.close();
  if (!out) return std::unexpected(base::New("vantu: Dialog.SaveCopy: cannot write " + *path));
  return path;
}

base::Result<MessageResult> DialogModule::Message(MessageOptions o) {
  requireInitialized("Dialog.Message");
  const std::string locale = currentLocale();
  if (o.Buttons.empty()) o.Buttons.push_back(l10n::Messages{}.Ok(locale));
  int cancel = o.CancelButton;
  if (cancel == 0) {
    const std::string cancel_text = l10n::Messages{}.Cancel(locale);
    for (std::size_t i = 0; i < o.Buttons.size(); ++i) {
      const std::string lower = base::ascii::Lower(o.Buttons[i]);
      if (lower == "cancel" || lower == "no" || o.Buttons[i] == cancel_text) {
        cancel = static_cast<int>(i);
        break;
      }
    }
  }
  auto rec = std::make_shared<platform::MessageBoxOptions>();
  rec->Type = o.Type;
  rec->Title = o.Title;
  rec->Message = o.Message;
  rec->Detail = o.Detail;
  rec->Buttons = o.Buttons;
  rec->DefaultID = o.DefaultButton;
  rec->CancelID = cancel;
  rec->DestructiveIDs = o.DestructiveButtons;
  rec->CheckboxLabel = o.CheckboxLabel;
  rec->CheckboxChecked = o.CheckboxChecked;
  using Answer = std::pair<platform::MessageBoxResult, base::Error>;
  auto got = shown<Answer>([parent = o.Parent, rec](auto done) {
    backend().Dialogs().ShowMessageBox(parent, rec,
                                       [done](platform::MessageBoxResult r, base::Error e) {
                                         done(Answer{r, std::move(e)});
                                       });
  });
  if (!got) return std::unexpected(loopStopped());
  MessageResult result{got->first.Response, got->first.CheckboxChecked};
  if (result.Button < 0 || result.Button >= static_cast<int>(o.Buttons.size()))
    result.Button = cancel;
  if (got->second) return std::unexpected(got->second);
  return result;
}

void DialogModule::Error(std::string message, std::string detail) {
  requireInitialized("Dialog.Error");
  MessageOptions o;
  o.Type = "error";
  o.Message = std::move(message);
  o.Detail = std::move(detail);
  (void)Message(std::move(o));
}

}  // namespace vantu
