declare module "virtual:velmar-licences" {
  // The Licences dialog's tabs, [{label, text}], as one JSON text.
  const tabs: string;
  export default tabs;
}
