// The replay player's buttons and seek bar, page elements under the picture (never drawn into
// it), for mouse and touch alike. The keys are the program's own (web_player.cpp); these send
// the same commands, numbered as there.
'use strict';
const NovaPlayer = (() => {
  const kCommand = { pauseOrGo: 0, stepBack: 1, stepOn: 2, back: 3, on: 4, toStart: 5, toEnd: 6, speed: 7, seekTo: 8, takeOver: 9 };
  const kJumpTicks = 727;  // the whole ticks of 10 s
  const kSpeedNames = ['1/4x', '1/2x', '1x', '2x', '4x', '8x'];

  // "1:23.45", as the window's bar writes it.
  function clock(tick) {
    const centis = Math.floor((tick * 16390 * 100) / 1193182);
    const two = (n) => String(n).padStart(2, '0');
    return `${Math.floor(centis / 6000)}:${two(Math.floor(centis / 100) % 60)}.${two(centis % 100)}`;
  }

  // `stage` holds the picture: a touch or a move over it shows the bar for two seconds.
  function start(module, box, stage) {
    const view = (what) => module._nd_player_view(what);
    const send = (command, value = 0) => module._nd_player(command, value);
    const buttons = [
      ['|<', 'Start (Home)', () => send(kCommand.toStart)],
      ['<<', '10 s back (Page Up)', () => send(kCommand.back, kJumpTicks)],
      ['<|', 'One tick back, paused (Left)', () => send(kCommand.stepBack)],
      ['pause', 'Pause, go on (Space)', () => send(kCommand.pauseOrGo)],
      ['|>', 'One tick on, paused (Right)', () => send(kCommand.stepOn)],
      ['>>', '10 s on (Page Down)', () => send(kCommand.on, kJumpTicks)],
      ['>|', 'End (End)', () => send(kCommand.toEnd)],
      ['1x', 'Speed (1 to 6)', () => send(kCommand.speed, (view(3) + 1) % kSpeedNames.length)],
      ['Take over', 'The keys are yours from here (T)', () => send(kCommand.takeOver)],
    ].map(([label, title, act]) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.title = title;
      // A button keeps no focus, so that Space and the arrows stay the player's keys.
      b.addEventListener('pointerdown', (e) => e.preventDefault());
      b.addEventListener('click', () => act());
      box.appendChild(b);
      return b;
    });
    const [pause, speed] = [buttons[3], buttons[7]];
    const track = document.createElement('div');
    track.id = 'seek';
    const fill = document.createElement('div');
    track.appendChild(fill);
    const text = document.createElement('span');
    text.id = 'player-text';
    box.append(track, text);

    // A press on the bar seeks there, and dragging goes on seeking.
    const seekAt = (e) => {
      const r = track.getBoundingClientRect();
      const share = Math.min(1, Math.max(0, (e.clientX - r.left) / r.width));
      send(kCommand.seekTo, Math.round(share * view(1)));
    };
    track.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      track.setPointerCapture(e.pointerId);
      seekAt(e);
    });
    track.addEventListener('pointermove', (e) => {
      if (track.hasPointerCapture(e.pointerId)) seekAt(e);
    });

    let usedAt = performance.now();
    const used = () => { usedAt = performance.now(); };
    stage.addEventListener('pointermove', used);
    stage.addEventListener('pointerdown', used);
    window.addEventListener('keydown', used);

    let shown = '';
    const update = () => {
      const tick = view(0);
      box.hidden = tick < 0;
      if (tick >= 0) {
        box.classList.toggle('idle', view(2) !== 1 && performance.now() - usedAt > 2000);
        const end = view(1);
        const paused = view(2) === 1;
        const line = `${clock(tick)} / ${clock(end)}  tick ${tick} of ${end}  ${kSpeedNames[view(3)]}${paused ? '  paused' : ''}`;
        if (line !== shown) {
          shown = line;
          text.textContent = line;
          fill.style.width = `${end > 0 ? (100 * tick) / end : 0}%`;
          pause.textContent = paused ? 'play' : 'pause';
          speed.textContent = kSpeedNames[view(3)];
        }
      }
      requestAnimationFrame(update);
    };
    update();
    return { clock };
  }

  return { start, kCommand };
})();
