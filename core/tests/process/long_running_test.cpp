/*
 * Pins down which command lines count as servers or watchers that do not return by themselves. A
 * table drives has_long_running_statement over whole command lines, is_long_running_part is then
 * checked on single pieces with Unicode spacing and letters, and long_running_refusal is compared
 * with its full text. The tests only hand strings to these functions, so none of the listed
 * commands is run.
 */
#include "process/long_running.hpp"

#include <gtest/gtest.h>

using orvek::process::has_long_running_statement;
using orvek::process::is_long_running_part;
using orvek::process::long_running_refusal;

TEST(LongRunning, ClassifiesCommandLines) {
  struct Case {
    const char* command;
    bool long_running;
  };
  // Each line is judged piece by piece, and one match is enough. In "npx create-vite app && cd app
  // && npm run dev" the first piece is cleared as scaffolding, the second is harmless and the
  // third makes the row true. A detach flag turns "docker compose up" back to false, wherever it
  // stands among the options.
  const Case cases[] = {
      // Server and watcher words.
      {"npm run dev", true},
      {"npm start", true},
      {"yarn dev", true},
      {"pnpm start", true},
      {"php artisan serve", true},
      {"rails s", true},
      {"flask run --port 5000", true},
      {"npx nodemon index.js", true},
      {"vite build", true},
      {"npm run serve", true},
      {"serve -s build", true},
      {"uvicorn main:app --reload", true},
      {"PHP -S localhost:8000", true},
      {"python manage.py runserver 0.0.0.0:8000", true},
      {"python src\\manage.py runserver", true},
      {"node dist/server.js", true},
      {"npm run build", false},
      {"npm install", false},
      {"cargo build --release", false},
      {"python app.py", false},
      {"observer --once", false},  // "serve" only counts as a whole word
      {"rails", false},
      // Scaffolding clears its own piece, and only that piece.
      {"npm create vite@latest app", false},
      {"npx create-next-app web", false},
      {"cargo new server", false},
      {"npx create-vite app && cd app && npm run dev", true},
      // Separators.
      {"npm run build && npm start", true},
      {"npm test || npm start", true},
      {"cat log | tail -f", true},
      {"npm install; npm start", true},
      {"npm install\nnpm start", true},
      {"npm install && npm test", false},
      {"", false},
      {" ; && || | \n", false},
      // Quoted sections hide server words but not the substring tests.
      {"echo \"npm run dev\"", false},
      {"echo 'vite' done", false},
      {"echo \"unterminated npm start", false},
      {"echo \"--watch\"", true},
      // Watch flags and other never-ending tools.
      {"tsc -w", true},
      {"tsc -w -p .", true},
      {"jest --watchAll", true},
      {"cargo watch -x run", false},
      {"watchexec -e rs cargo test", true},
      {"docker compose up", true},
      {"docker compose up --build", true},
      {"docker compose up -d", false},
      {"docker-compose up --build -d", false},
      {"docker compose up --detach", false},
      {"ngrok http 3000", true},
      {"npx ngrok http 3000", false},
      {"kubectl port-forward svc/web 8080:80", true},
      {"tail -f app.log", true},
      // A launcher only counts with an entry file.
      {"node server.js", true},
      {"node index.mjs", true},
      {"npx tsx src/main.ts", true},
      {"deno run --allow-net app.ts", true},
      {"python -m http.server 8000", false},
      {"python3 -m flask --app start.py", true},
      {"node --version", false},
  };
  // EXPECT rather than ASSERT lets the loop go on, so one run shows each wrong row with its
  // command.
  for (const auto& c : cases) EXPECT_EQ(has_long_running_statement(c.command), c.long_running) << c.command;
}

TEST(LongRunning, PieceIsTrimmedAndLowerCasedWithUnicodeRules) {
  // U+00A0 and U+2003 are not ASCII white space, so trimming by ASCII rules alone would leave them
  // attached to the words.
  EXPECT_TRUE(is_long_running_part("\u00a0  NPM START \u2003"));
  // Full lower-casing: the Kelvin sign lower-cases to an ASCII k.
  EXPECT_TRUE(is_long_running_part("\u212Aubectl port-forward x 1:1"));
  // Unicode white space separates words too.
  EXPECT_TRUE(is_long_running_part("npm\u2003start"));
  // Guards against matching after white space has been removed instead of splitting at it.
  EXPECT_FALSE(is_long_running_part("npmstart"));
}

TEST(LongRunning, RefusalQuotesTheCommandTwice) {
  // The full text is compared, so a change of wording, even of the dash, has to be made here too.
  EXPECT_EQ(long_running_refusal("npm run dev"),
            "This looks like a long-running server/watcher (\"npm run dev\"). Not running it with run_command — "
            "that would block forever. Use start_app(\"npm run dev\") to run it in the background, then "
            "app_logs(pid) to read its output and http_get / open_url to check it.");
}
