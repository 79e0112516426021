#pragma once
// Node classes of the engine.  The accessors of reRSNode and reRSPropertyMap are declared here
// and compiled into the library that exports them; this library never defines or calls them.
#include <cstdint>

#include "reengine/interfaces.h"

class QX_PLATFORM_API reNode {
 public:
  enum Type : int32_t {
    Unknown = 0,
    Document = 1,
    Report = 2,
    Element = 3,
    Commands = 4,
    Command = 5,
    PropertyMap = 20,
  };
  virtual ~reNode();
  // The node's parent, or null.
  virtual reNode* parentNode() const = 0;
  // The nearest parent of the given type, or null.
  virtual reNode* parentOfType(Type type) const = 0;
  virtual Type nodeType() const = 0;
  // The node viewed as a design element (borrowed), or null when it is not an element.
  virtual VirEzi::ReportSpec::ireDesignElementSpec* designElementView() = 0;
};

namespace VirEzi {
namespace ReportSpec {

// Report-specification view of a node.
class QX_PLATFORM_API reRSNode {
 public:
  explicit reRSNode(const reNode* node) : m_node(node) {}
  ireDesignElementSpec* getParentElement() const;
  ireDesignElementSpec* getParentOfType(reNode::Type type) const;
  bool isLocked() const;

 private:
  const reNode* m_node;
};

class QX_PLATFORM_API reRSPropertyMap {
 public:
  reNode::Type getType();
};

}  // namespace ReportSpec
}  // namespace VirEzi
