// Warnings about sound that goes nowhere: a PlaySound or music notes on a
// synthesiser channel that nothing makes active. Only channels 0 and 1
// start active; an AudioMixer makes the others active.
#include <cstring>

#include "audio/kaudio.h"
#include "korrixc/korrixc_local.h"

using namespace kx;

namespace kxc {
namespace {

constexpr int kChannels = 16;
constexpr int kActiveAtStart = 2;

// Whether each channel may be active at some time: from the start, through
// a mixer's value, or through code (which may set anything).
std::vector<bool> ChannelsEverActive(const BuildFacts& facts) {
  std::vector<bool> active(kChannels, false);
  for (int c = 0; c < kActiveAtStart; c++) active[c] = true;
  auto channelOf = [](const TKProperty* p) {
    int channel;
    char rest[8];
    return p && std::sscanf(p->Name, "Channel%d%7s", &channel, rest) == 2 && std::strcmp(rest, "Active") == 0 &&
                   channel >= 0 && channel < kChannels
               ? channel : -1;
  };
  for (const GivenValue& g : facts.Given)
    if (ComponentAs<TAudioMixer>(g.Component) && channelOf(g.Property) >= 0 && g.Value.Words[0] != 0)
      active[channelOf(g.Property)] = true;
  for (const Use& use : facts.Uses)
    if (ComponentAs<TAudioMixer>(use.Target) && channelOf(use.Property) >= 0) active[channelOf(use.Property)] = true;
  return active;
}

std::string Silence(int channel) {
  std::string n = std::to_string(channel);
  return "only channels 0 and 1 start active, and no AudioMixer makes channel " + n +
         " active (Channel" + n + "Active, with a Channel" + n + "Volume above 0)";
}

void WarnSounds(const BuildFacts& facts, const std::vector<bool>& active, Diagnostics& diagnostics) {
  for (auto& [component, at] : facts.ElementAt) {
    auto* play = ComponentAs<TPlaySound>(component);
    if (!play || play->Channel < 0 || play->Channel >= kChannels || active[play->Channel] || PropertiesReached(facts, play))
      continue;
    diagnostics.Warning({at}, "this PlaySound on channel " + std::to_string(play->Channel) + " is silent: " +
                                  Silence(play->Channel));
  }
}

void WarnMusic(const BuildFacts& facts, const std::vector<bool>& active, Diagnostics& diagnostics) {
  for (auto& [component, at] : facts.ElementAt) {
    auto* music = ComponentAs<TMusic>(component);
    KMusicStream stream;
    if (!music || PropertiesReached(facts, music)) continue;
    // A damaged stream still plays up to where it breaks.
    DecodeMusic(music->MusicData.Data, music->MusicData.Size, stream);
    std::set<int> silent;
    for (const KMusicEvent& e : stream.Events)
      if (e.Status >> 4 == 9 && !active[e.Status & 15]) silent.insert(e.Status & 15);
    for (int channel : silent)
      diagnostics.Warning({at}, "the notes of this Music on channel " + std::to_string(channel) +
                                    " are silent (music channels are mixer channels): " + Silence(channel));
  }
}

}  // namespace

void WarnInactiveChannels(const BuildFacts& facts, Diagnostics& diagnostics) {
  std::vector<bool> active = ChannelsEverActive(facts);
  WarnSounds(facts, active, diagnostics);
  WarnMusic(facts, active, diagnostics);
}

}  // namespace kxc
