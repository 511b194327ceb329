#pragma once

#include <QByteArray>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// Empties a scratch folder, names that are not UTF-8 included, which
// QTemporaryDir cannot remove. Links are removed, never followed.
inline void RemoveContents(const QByteArray &dir) {
  DIR *listing = ::opendir(dir.constData());
  if (!listing)
    return;
  while (const dirent *entry = ::readdir(listing)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..")
      continue;
    const QByteArray path = dir + '/' + name;
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
      RemoveContents(path);
      ::rmdir(path.constData());
    } else {
      ::unlink(path.constData());
    }
  }
  ::closedir(listing);
}
