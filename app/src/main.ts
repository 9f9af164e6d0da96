import { mount } from "svelte";
import "./app.css";
import MainWindow from "./MainWindow.svelte";

const target = document.getElementById("app");
if (!target) throw new Error("The page has no #app element");

export default mount(MainWindow, { target });
