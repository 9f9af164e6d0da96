const app = document.getElementById("app");
const icon = new URL("/assets/icon@2x-5c8e1f3a.png", import.meta.url);
app.textContent = "Velmar Librarian";
app.dataset.icon = icon.pathname;
