// varo: applies the player's saved input settings for each champion.
#include "opsys/opsys.h"
#include "plog/plog.h"

int main() {
  const opsys::OpSys opSys = opsys::Current();
  plog::Infof("varo starting on %s", opSys.String());
  return 0;
}
