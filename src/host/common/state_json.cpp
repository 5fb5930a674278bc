/*
 * Builds the state JSON from two live sources, the emulated machine PC and the game's globals g,
 * and writes it to disk. StateJson adds the scalars first, then one object per slot and per
 * particle through Slot and Particle, with Number converting the fields. Keys keep the order in
 * which they are added, so moving a line changes the output.
 */
#include "host/common/state_json.hpp"

#include <cstdio>
#include <fstream>

#include "arena/tick.hpp"
#include "attract/menu.hpp"
#include "machine/snapshot.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd::host {

using pc::PC;

namespace {

// The fields of one slot or particle, each at its own type so that a signed byte stays signed.
template <typename T>
auto Number(T value) {
  // Widening starts from the field's own type: byte 0xFF becomes -1 from a signed field and 255
  // from an unsigned one.
  if constexpr (sizeof(T) == 1) {
    return static_cast<int>(value);  // keeps json from treating a byte as a character
  } else {
    return value;
  }
}

// The table holds one array per field, so this gathers element `s` of each; `s` must be below
// kSlots.
nlohmann::ordered_json Slot(const ObjectTableData& o, int s) {
  nlohmann::ordered_json j;
  j["drawn"] = Number(o.drawn[s]);
  j["xFrac"] = Number(o.xFrac[s]);
  j["yFrac"] = Number(o.yFrac[s]);
  j["x"] = Number(o.x[s]);
  j["y"] = Number(o.y[s]);
  j["drawnX"] = Number(o.drawnX[s]);
  j["drawnY"] = Number(o.drawnY[s]);
  j["vx"] = Number(o.vx[s]);
  j["vy"] = Number(o.vy[s]);
  j["vxFrac"] = Number(o.vxFrac[s]);
  j["vyFrac"] = Number(o.vyFrac[s]);
  j["moved"] = Number(o.moved[s]);
  j["state"] = Number(o.state[s]);
  j["heading"] = Number(o.heading[s]);
  j["drawnHeading"] = Number(o.drawnHeading[s]);
  j["turnRate"] = Number(o.turnRate[s]);
  j["drive"] = Number(o.drive[s]);
  j["keyLatch"] = Number(o.keyLatch[s]);
  j["shield"] = Number(o.shield[s]);
  j["energy"] = Number(o.energy[s]);
  j["fizzle"] = Number(o.fizzle[s]);
  j["phaserTimer"] = Number(o.phaserTimer[s]);
  j["beamLength"] = Number(o.beamLength[s]);
  j["beamX"] = Number(o.beamX[s]);
  j["beamY"] = Number(o.beamY[s]);
  j["beamHeading"] = Number(o.beamHeading[s]);
  return j;
}

nlohmann::ordered_json Particle(const ParticlePoolData& p, int i) {
  nlohmann::ordered_json j;
  j["x"] = Number(p.x[i]);
  j["y"] = Number(p.y[i]);
  j["xFrac"] = Number(p.xFrac[i]);
  j["yFrac"] = Number(p.yFrac[i]);
  j["vx"] = Number(p.vx[i]);
  j["vy"] = Number(p.vy[i]);
  return j;
}

}  // namespace

// An ended or restarted machine is reported before the timer vector is looked at, since the vector
// tells only game from attract.
std::string CurrentMode() {
  switch (PC.State()) {
    case pc::RunState::Exited:
      return "exited";
    case pc::RunState::Restarted:
      return "restarted";
    default:
      break;
  }
  // The game tick owns the timer exactly while a game (or its explosion) runs; before attract
  // mode takes the timer over, start-up is on its way there.
  return PC.GetVector(pc::kTimerVector) == &GameTimerIsr ? "game" : "attract";
}

nlohmann::ordered_json StateJson() {
  nlohmann::ordered_json j;
  j["ticks"] = PC.TimerInterrupts();
  // As text: a 64-bit number does not survive every JSON reader.
  char hash[17];
  // Sixteen digits and the terminating zero fill the 17 bytes exactly; leading zeros keep the
  // length fixed.
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(machine::StateHash()));
  j["stateHash"] = hash;
  j["mode"] = CurrentMode();
  j["tick"] = Number(g.tick);
  j["scoreLeft"] = Number(g.scoreLeft);
  j["scoreRight"] = Number(g.scoreRight);
  j["Options"] = Number(g.Options);
  j["RobotFlags"] = Number(g.RobotFlags);
  j["paused"] = Number(g.paused);
  j["soundOn"] = Number(g.soundOn);
  j["SoundFlags"] = Number(g.SoundFlags);
  j["LabelFlags"] = Number(g.LabelFlags);
  j["FunctionKeyLatch"] = Number(g.FunctionKeyLatch);
  j["planetFrame"] = Number(g.planetFrame);
  j["hyperCountLeft"] = Number(g.hyperCountLeft);
  j["hyperCountRight"] = Number(g.hyperCountRight);
  const RandomStateData& r = g.RandomState;
  // A list of pairs that each start with a string becomes a JSON object, not an array.
  j["RandomState"] = {{"r1", Number(r.r1)},
                      {"r2", Number(r.r2)},
                      {"r3", Number(r.r3)},
                      {"r4", Number(r.r4)},
                      {"r5", Number(r.r5)}};
  // Filled before the next key is added: ordered_json keeps its members in a vector, so adding
  // ParticlePool may move them and leave `table` dangling.
  nlohmann::ordered_json& table = j["ObjectTable"] = nlohmann::ordered_json::array();
  for (int s = 0; s < kSlots; ++s) table.push_back(Slot(g.ObjectTable, s));
  nlohmann::ordered_json& pool = j["ParticlePool"] = nlohmann::ordered_json::array();
  for (int i = 0; i < kParticles; ++i) pool.push_back(Particle(g.ParticlePool, i));
  return j;
}

bool WriteStateJson(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << StateJson().dump(2) << '\n';
  // Closing flushes what is still buffered, so a write error such as a full disk may show only
  // here; the stream is tested afterwards for that reason.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace nd::host
