/*
 * Reads a STEP file into an XCAF document with OpenCASCADE's STEPCAFControl_Reader and gathers the
 * model's and the transfer's check messages. When the file yields exactly one free shape, each
 * item of every advanced B-rep representation is taken in model order. The item's transferred
 * shape is matched to a solid of the top shape, which measure then checks for validity, closure,
 * volume, bounding box and colour. collect turns the checks into message strings and measure fills
 * one ReadSolid. A final count reports solids that no representation item accounts for.
 */
#include "occt/occt_step_reader.h"

#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <Interface_InterfaceModel.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <StepRepr_HArray1OfRepresentationItem.hxx>
#include <StepRepr_RepresentationItem.hxx>
#include <StepShape_AdvancedBrepShapeRepresentation.hxx>
#include <TCollection_AsciiString.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TransferBRep.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>

namespace corvadel::testing::step {

namespace {

// The iterator is copied because Next advances it. Warnings and failures are indexed from 1, as in
// OpenCASCADE.
void collect(const Interface_CheckIterator& checks, std::vector<std::string>& out) {
  for (Interface_CheckIterator it = checks; it.More(); it.Next()) {
    const Handle(Interface_Check)& c = it.Value();
    for (int i = 1; i <= c->NbWarnings(); ++i) out.push_back(std::string("warning: ") + c->CWarning(i));
    for (int i = 1; i <= c->NbFails(); ++i) out.push_back(std::string("fail: ") + c->CFail(i));
  }
}

// A solid counts as closed only with exactly one shell and that shell closed. The colour is taken
// from the surface colour first, then the generic one, and given as sRGB.
ReadSolid measure(const TopoDS_Shape& solid, const Handle(XCAFDoc_ColorTool) & colours) {
  ReadSolid r;
  r.valid = BRepCheck_Analyzer(solid).IsValid();
  r.closed = true;
  int shells = 0;
  for (TopExp_Explorer ex(solid, TopAbs_SHELL); ex.More(); ex.Next()) {
    ++shells;
    r.closed = r.closed && BRep_Tool::IsClosed(ex.Current());
  }
  r.closed = r.closed && shells == 1;
  GProp_GProps props;
  BRepGProp::VolumeProperties(solid, props);
  r.volume = props.Mass();
  Bnd_Box box;
  // The two false arguments build the box from exact geometry, without triangulation or tolerance
  // widening.
  BRepBndLib::AddOptimal(solid, box, false, false);
  box.Get(r.min[0], r.min[1], r.min[2], r.max[0], r.max[1], r.max[2]);
  Quantity_Color c;
  if (colours->GetColor(solid, XCAFDoc_ColorSurf, c) || colours->GetColor(solid, XCAFDoc_ColorGen, c)) {
    r.has_colour = true;
    c.Values(r.colour[0], r.colour[1], r.colour[2], Quantity_TOC_sRGB);
  }
  return r;
}

}  // namespace

ReadBack read_with_occt(const std::filesystem::path& file) {
  ReadBack out;
  Handle(TDocStd_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  app->NewDocument("MDTV-XCAF", doc);

  STEPCAFControl_Reader reader;
  // When reading fails, everything else stays at its default.
  out.read = reader.ReadFile(file.c_str()) == IFSelect_RetDone;
  if (!out.read) return out;
  out.transferred = reader.Transfer(doc);
  const Handle(XSControl_WorkSession)& session = reader.Reader().WS();
  collect(session->ModelCheckList(), out.messages);
  Handle(Transfer_TransientProcess) process = session->TransferReader()->TransientProcess();
  collect(process->CheckList(false), out.messages);

  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
  TDF_LabelSequence free;
  shapes->GetFreeShapes(free);
  out.free_shapes = free.Length();
  // With zero or several free shapes, the solids stay empty and only the count is reported.
  if (free.Length() != 1) return out;
  Handle(TDataStd_Name) name;
  if (free(1).FindAttribute(TDataStd_Name::GetID(), name))
    out.product_name = TCollection_AsciiString(name->Get(), '?').ToCString();
  TopoDS_Shape top = shapes->GetShape(free(1));

  // The solids in the order of the representation's items, each with the
  // name its entity carries.
  Handle(Interface_InterfaceModel) model = session->Model();
  for (int e = 1; e <= model->NbEntities(); ++e) {
    auto rep = Handle(StepShape_AdvancedBrepShapeRepresentation)::DownCast(model->Value(e));
    if (rep.IsNull()) continue;
    for (int i = 1; i <= rep->NbItems(); ++i) {
      Handle(StepRepr_RepresentationItem) item = rep->ItemsValue(i);
      // Gives the shape the transfer made for this item, or a null shape if the item was not
      // transferred.
      TopoDS_Shape shape = TransferBRep::ShapeResult(process, item);
      ReadSolid solid;
      for (TopExp_Explorer ex(top, TopAbs_SOLID); ex.More(); ex.Next())
        if (!shape.IsNull() && ex.Current().IsPartner(shape)) solid = measure(ex.Current(), colours);
      solid.name = item->Name().IsNull() ? "" : item->Name()->ToCString();
      out.solids.push_back(solid);
    }
  }
  int found = 0;
  for (TopExp_Explorer ex(top, TopAbs_SOLID); ex.More(); ex.Next()) ++found;
  // Solids in the top shape that no representation item covers show up as an extra message.
  if (found != static_cast<int>(out.solids.size())) out.messages.push_back("solids outside the representation");
  return out;
}

}  // namespace corvadel::testing::step
