// Playing online from the page: "Play online" makes a room (its code and a link to send) or
// joins one by its code; a link with #room=CODE joins at once and #watch=CODE watches. The match
// server is the page's own origin (ws: for an http page, wss: for https, at /online) unless the
// address says ?server=wss://HOST:PORT. The game itself is the program's (nd_online...).
'use strict';

// eslint-disable-next-line no-unused-vars
const NovaOnline = (() => {
  const kPhases = ['connecting', 'waiting', 'playing', 'watching', 'ended'];
  const kCode = /^[A-HJ-NP-Z2-9]{4}-?[A-HJ-NP-Z2-9]{4}$/i;

  // The server's address, or an Error saying why the one given cannot be used.
  function serverAddress(params, location) {
    if (!params.has('server')) {
      return `${location.protocol === 'https:' ? 'wss:' : 'ws:'}//${location.host}/online`;
    }
    const given = params.get('server');
    let url;
    try {
      url = new URL(given);
    } catch {
      return new Error(`server: '${given}' is not an address like wss://host:7466`);
    }
    if (url.protocol !== 'ws:' && url.protocol !== 'wss:') return new Error(`server: '${given}' is not a ws: or wss: address`);
    // An https page may not open ws: at all; the browser would refuse it without a word.
    if (location.protocol === 'https:' && url.protocol === 'ws:') return new Error(`server: an https page reaches only wss: servers, not '${given}'`);
    return url.href;
  }

  // The room link for a code: this page's address, without options of a game of its own.
  function roomLink(location, code) {
    return `${location.origin}${location.pathname}${location.search}#room=${code}`;
  }

  function start(module, page) {
    const { params, say, hooks, showNotice, hideNotice } = page;
    const dialog = document.getElementById('online-dialog');
    const codeInput = document.getElementById('online-code');
    const panel = document.getElementById('online-panel');
    const stateText = document.getElementById('online-state');
    const linkBox = document.getElementById('online-link');
    const linkText = document.getElementById('online-link-text');
    const server = serverAddress(params, location);
    const ticks = Number(params.get('ticks') ?? 0);
    const view = (what) => module.UTF8ToString(module._nd_online_view(what));
    const phase = () => kPhases[Number(view(0))] ?? 'none';

    const withString = (text, use) => {
      const size = module.lengthBytesUTF8(text) + 1;
      const at = module._malloc(size);
      module.stringToUTF8(text, at, size);
      try {
        return use(at);
      } finally {
        module._free(at);
      }
    };
    // 0 makes a room, 1 joins `code`, 2 watches it.
    const begin = (what, code = '') => {
      if (server instanceof Error) {
        say('novaduel: ' + server.message);
        showNotice('novaduel: ' + server.message);
        return false;
      }
      if (what !== 0 && !kCode.test(code.trim())) {
        const why = `novaduel: '${code}' is not a room code (like K7QM-4XPZ)`;
        say(why);
        return false;
      }
      hideNotice();
      linkBox.hidden = true;
      document.getElementById('online-leave').hidden = false;
      panel.hidden = false;
      const ok = withString(code.trim(), (c) => withString(server, (u) => module._nd_online(what, c, u, ticks > 0 ? ticks : 0, page.seed())));
      if (!ok) showNotice('Could not start the online game: see the messages below.');
      return ok !== 0;
    };

    const update = () => {
      const now = phase();
      const code = view(2);
      stateText.textContent = view(1);
      if (code && view(5) === '1' && now === 'waiting') {
        linkText.value = roomLink(location, code);
        linkBox.hidden = false;
      } else if (now !== 'waiting') {
        linkBox.hidden = true;
      }
      document.getElementById('online-leave').hidden = now === 'ended';
      if (now === 'ended') {
        const why = view(3);
        const replay = module._nd_online_recording() !== 0;
        showNotice((why ? `The online game ended: ${why}.` : 'The online game has ended.') +
          (replay ? '\nIts replay can be downloaded.' : ''));
        page.onlineEnded(replay);
      }
    };
    module.onOnline = update;
    // A hidden page gets no animation frames; the other player must still hear from it.
    setInterval(() => module._nd_online_step(), 100);

    // While the panel is open the game hears no key.
    window.addEventListener('keydown', (e) => { if (dialog.open && e.code !== 'Escape') e.stopPropagation(); }, true);
    window.addEventListener('keyup', (e) => { if (dialog.open) e.stopPropagation(); }, true);
    document.getElementById('online').addEventListener('click', (e) => {
      e.target.blur();
      dialog.showModal();
    });
    document.getElementById('online-new').addEventListener('click', () => {
      dialog.close();
      begin(0);
    });
    const joinTyped = (what) => {
      if (!kCode.test(codeInput.value.trim())) {
        document.getElementById('online-problem').textContent = 'A room code has eight letters and digits, like K7QM-4XPZ.';
        return;
      }
      document.getElementById('online-problem').textContent = '';
      dialog.close();
      begin(what, codeInput.value);
    };
    document.getElementById('online-join').addEventListener('click', () => joinTyped(1));
    document.getElementById('online-watch').addEventListener('click', () => joinTyped(2));
    codeInput.addEventListener('keydown', (e) => { if (e.key === 'Enter') joinTyped(1); });
    document.getElementById('online-close').addEventListener('click', () => dialog.close());
    document.getElementById('online-copy').addEventListener('click', (e) => {
      e.target.blur();
      linkText.select();
      if (navigator.clipboard) navigator.clipboard.writeText(linkText.value).catch(() => {});
    });
    document.getElementById('online-leave').addEventListener('click', (e) => {
      e.target.blur();
      module._nd_online_leave();
    });

    hooks.online = {
      begin,
      phase,
      status: () => view(1),
      code: () => view(2),
      end: () => view(3),
      figures: () => view(4),
      link: () => (linkBox.hidden ? null : linkText.value),
      recording: () => {
        const text = module._nd_online_recording();
        return text ? module.UTF8ToString(text) : null;
      },
      leave: () => module._nd_online_leave(),
    };

    // A room's link joins at once; a watching link watches.
    const hash = location.hash.match(/^#(room|watch)=([A-Za-z0-9-]{1,16})$/);
    if (hash) begin(hash[1] === 'room' ? 1 : 2, hash[2]);
  }

  return { start, serverAddress, roomLink };
})();
