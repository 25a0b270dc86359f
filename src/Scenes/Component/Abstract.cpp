/*
 * Stores a component's name and entity, and logs refused values.
 */
#include "Abstract.hpp"

#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	Abstract::Abstract (std::string name, AbstractEntity & parentEntity) noexcept
		: NameableTrait{std::move(name)}, m_parentEntity{parentEntity}
	{
	}

	// Only logs: the calling setter must itself leave the old value untouched.
	void
	Abstract::traceNonFiniteValue (const char * setterName) const noexcept
	{
		// The type name is pure virtual, so never call this from this base's constructor.
		TraceError{this->getComponentType()} << "Component '" << this->name() << "': " << setterName << "() refused a non-finite value (NaN or infinity), the previous one is kept.";
	}
}
