// The page's two languages, Japanese and English: one table of texts per
// language (texts/ja.json and texts/en.json, inlined in the page), the
// language the reader asked for (remembered) or the browser's, and the words
// of the page's own elements (data-t, data-t-label).

export const LANGUAGES = ['ja', 'en'];
const STORAGE_KEY = 'vantrex-language';

const tables = {};
let language = 'en';
let plurals = new Intl.PluralRules('en');
let lists = new Intl.ListFormat('en');

function loadTables() {
  for (const name of LANGUAGES) {
    tables[name] ??= JSON.parse(document.getElementById(`texts-${name}`).textContent);
  }
}

function remembered() {
  try {
    return localStorage.getItem(STORAGE_KEY);
  } catch {
    // Storage turned off: the browser's languages decide.
    return null;
  }
}

// The remembered choice, else the first of the browser's languages that the
// page has ("ja-JP" is Japanese), else English.
export function preferredLanguage() {
  const stored = remembered();
  if (LANGUAGES.includes(stored)) return stored;
  for (const wanted of navigator.languages ?? [navigator.language]) {
    const base = String(wanted).toLowerCase().split('-')[0];
    if (LANGUAGES.includes(base)) return base;
  }
  return 'en';
}

export function currentLanguage() {
  return language;
}

// Switches the page's texts to name; remember keeps the choice for the next
// visit.
export function setLanguage(name, remember = false) {
  loadTables();
  language = LANGUAGES.includes(name) ? name : 'en';
  plurals = new Intl.PluralRules(language);
  lists = new Intl.ListFormat(language, { type: 'conjunction' });
  if (remember) {
    try {
      localStorage.setItem(STORAGE_KEY, language);
    } catch {
      // The choice then lasts while the page is open.
    }
  }
  document.documentElement.lang = language;
  document.title = t('page.title');
  for (const node of document.querySelectorAll('[data-t]')) rich(node, t(node.dataset.t));
  for (const node of document.querySelectorAll('[data-t-label]')) {
    node.setAttribute('aria-label', t(node.dataset.tLabel));
  }
}

// The text under key with {name} filled from params. An entry may have
// forms by params.count: one for an exact count ("=0"), else the
// language's plural form ("one", "other").
export function t(key, params = {}) {
  let text = tables[language][key];
  if (text === undefined) throw new Error(`The page has no text "${key}" in ${language}.`);
  if (typeof text === 'object') {
    text = text[`=${params.count}`] ?? text[plurals.select(params.count)] ?? text.other;
  }
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in params ? String(params[name]) : whole));
}

// The words of the file-system library (its detection rules, its findings
// and what their values mean) in the language chosen, by group and key;
// null where the library's own English words stand: in English, and for
// a key newer than the page.
let libraryTables = null;
export function libraryText(group, key, params = {}) {
  if (language === 'en') return null;
  libraryTables ??= JSON.parse(document.getElementById(`texts-${language}-library`).textContent);
  const text = libraryTables[group]?.[key];
  return text === undefined ? null : text.replace(/\{(\w+)\}/g, (whole, name) => (name in params ? String(params[name]) : whole));
}

// "A, B and C" or "A、B、C".
export function listed(items) {
  return lists.format(items);
}

// Puts text in node, with `code` spans for the parts between backquotes.
export function rich(node, text) {
  const parts = text.split('\u0060');
  if (parts.length === 1) {
    node.textContent = text;
    return;
  }
  node.replaceChildren(...parts.map((part, i) => {
    if (i % 2 === 0) return part;
    const code = document.createElement('code');
    code.textContent = part;
    return code;
  }));
}
