// The page's settings: colour, look, volume, mute, the keyboard's layout, keys of the players'
// own and which pad flies which ship, kept in the browser's localStorage and shown in a panel. Bindings are the
// desktop's: a layout (classic or laptop), then controls given keys of their own, by position
// on the keyboard (KeyboardEvent codes), so they hold on AZERTY and QWERTZ keyboards alike.
'use strict';

// eslint-disable-next-line no-unused-vars
const NovaSettings = (() => {
  const kStore = 'novaduel.settings';
  const kControls = 26;
  const kLimit = 16 * 1024;
  const defaults = () => ({ color: 'white', look: 'sharp', volume: 50, mute: false, layout: 'classic', keys: {}, swapPads: false });

  // What was kept, each value checked; anything unreadable is left at its default.
  function load() {
    const s = defaults();
    let kept = null;
    try {
      const text = localStorage.getItem(kStore);
      if (text && text.length <= kLimit) kept = JSON.parse(text);
    } catch {
      kept = null;
    }
    if (!kept || typeof kept !== 'object') return s;
    if (['white', 'green', 'amber'].includes(kept.color)) s.color = kept.color;
    if (['sharp', 'crt'].includes(kept.look)) s.look = kept.look;
    if (Number.isInteger(kept.volume) && kept.volume >= 0 && kept.volume <= 100) s.volume = kept.volume;
    if (typeof kept.mute === 'boolean') s.mute = kept.mute;
    if (typeof kept.swapPads === 'boolean') s.swapPads = kept.swapPads;
    if (['classic', 'laptop'].includes(kept.layout)) s.layout = kept.layout;
    if (kept.keys && typeof kept.keys === 'object') {
      for (const [name, codes] of Object.entries(kept.keys)) {
        if (Array.isArray(codes) && codes.every((c) => typeof c === 'string' && /^[A-Za-z0-9]{1,24}$/.test(c))) s.keys[name] = codes.slice(0, 4);
      }
    }
    return s;
  }

  function save(s) {
    try {
      localStorage.setItem(kStore, JSON.stringify(s));
    } catch {
      // private browsing or full: the settings last until the page closes
    }
  }

  // The bindings into the program: the layout first, then each control's own keys in order.
  function applyKeys(module, s) {
    module._nd_swap_pads(s.swapPads ? 1 : 0);
    module._nd_set_layout(s.layout === 'laptop' ? 1 : 0);
    for (let c = 0; c < kControls; c++) {
      const name = module.UTF8ToString(module._nd_control_name(c));
      if (!(name in s.keys)) continue;
      const text = s.keys[name].join(' ');
      const size = text.length + 1;
      const at = module._malloc(size);
      module.stringToUTF8(text, at, size);
      module._nd_assign_keys(c, at);
      module._free(at);
    }
  }

  function withString(module, text, f) {
    const size = text.length * 3 + 1;
    const at = module._malloc(size);
    module.stringToUTF8(text, at, size);
    try {
      return f(at);
    } finally {
      module._free(at);
    }
  }

  // The panel: `page` gives the settings to the rest of the page (volume, mute, look).
  function start(module, page) {
    const s = load();
    const dialog = document.getElementById('settings');
    const color = document.getElementById('set-color');
    const look = document.getElementById('set-look');
    const layout = document.getElementById('set-layout');
    const swap = document.getElementById('set-swap');
    const list = document.getElementById('set-keys');
    let waiting = null;  // the control whose new key the panel waits for

    const applyAll = () => {
      if (!page.colorFromAddress) withString(module, s.color, (at) => module._nd_set_color(at));
      page.setLook(s.look);
      page.setSound(s.volume, s.mute);
      applyKeys(module, s);
    };
    const show = () => {
      color.value = s.color;
      look.value = s.look;
      layout.value = s.layout;
      swap.checked = s.swapPads;
      list.replaceChildren();
      for (let c = 0; c < kControls; c++) {
        const name = module.UTF8ToString(module._nd_control_name(c));
        const row = document.createElement('tr');
        const keys = module.UTF8ToString(module._nd_control_keys(c)) || '(none)';
        row.innerHTML = '<td></td><td></td><td><button type="button"></button></td>';
        row.cells[0].textContent = name;
        row.cells[1].textContent = waiting === c ? 'press a key…' : keys;
        const change = row.querySelector('button');
        change.textContent = 'Change';
        change.dataset.control = name;
        change.addEventListener('click', () => { waiting = c; show(); });
        list.append(row);
      }
    };
    const changed = () => {
      save(s);
      applyAll();
      show();
    };

    // While the panel is open the game hears no key; the one awaited goes to the control.
    window.addEventListener('keydown', (e) => {
      if (!dialog.open) return;
      if (waiting !== null && e.code && e.code !== 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        const name = module.UTF8ToString(module._nd_control_name(waiting));
        // The key leaves any control that had it, as the desktop's bindings do.
        for (const other of Object.keys(s.keys)) s.keys[other] = s.keys[other].filter((k) => k !== e.code);
        s.keys[name] = [e.code];
        waiting = null;
        changed();
        return;
      }
      if (e.code !== 'Escape') e.stopPropagation();
    }, true);
    window.addEventListener('keyup', (e) => { if (dialog.open) e.stopPropagation(); }, true);

    color.addEventListener('change', () => { s.color = color.value; page.colorFromAddress = false; changed(); });
    look.addEventListener('change', () => { s.look = look.value; changed(); });
    layout.addEventListener('change', () => { s.layout = layout.value; changed(); });
    swap.addEventListener('change', () => { s.swapPads = swap.checked; changed(); });
    document.getElementById('set-reset').addEventListener('click', () => {
      s.layout = 'classic';
      s.keys = {};
      changed();
    });
    document.getElementById('set-close').addEventListener('click', () => dialog.close());
    document.getElementById('open-settings').addEventListener('click', (e) => {
      e.target.blur();
      waiting = null;
      show();
      dialog.showModal();
    });
    applyAll();
    show();
    return {
      // The bar's volume and mute, kept as they change.
      sound: (volume, mute) => {
        s.volume = volume;
        s.mute = mute;
        save(s);
      },
      settings: s,
    };
  }

  return { start, load };
})();
