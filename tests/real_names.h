// The champion names of a real champion list, for the tests of the console.
#pragma once

#include "datadragon/models/champions.h"
#include "testdata.h"
#include "ui/names.h"

namespace testdata {

// The champions of the list of version 11.14.1, decoded once.
inline const ui::ChampionNames& RealNames() {
  static const ui::ChampionNames names = [] {
    auto list = models::DecodeChampionList(Read("champion-11.14.1.json"));
    return ui::ChampionNames(*models::BuildChampionMap(*list));
  }();
  return names;
}

}  // namespace testdata
