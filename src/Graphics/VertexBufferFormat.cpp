/*
 * Compares vertex input layouts field by field and writes them out as readable text. The equality
 * test walks both description lists in order and then the binding map, so two separately built
 * layouts can be equal. The stream operators use only the public accessors, the format's printer
 * nests the binding's printer, and the to_string functions wrap those operators.
 */
#include "VertexBufferFormat.hpp"

#include <ostream>
#include <sstream>

namespace Ovl::Graphics
{
	bool
	VertexBufferFormat::operator== (const VertexBufferFormat & other) const noexcept
	{
		if ( this == &other )
		{
			return true;
		}

		// The Vulkan description structures are plain C structures without operator==, hence these
		// two comparators.
		const auto sameBinding = [] (const VkVertexInputBindingDescription & lhs, const VkVertexInputBindingDescription & rhs) {
			return lhs.binding == rhs.binding && lhs.stride == rhs.stride && lhs.inputRate == rhs.inputRate;
		};
		const auto sameAttribute = [] (const VkVertexInputAttributeDescription & lhs, const VkVertexInputAttributeDescription & rhs) {
			return lhs.location == rhs.location && lhs.binding == rhs.binding && lhs.format == rhs.format && lhs.offset == rhs.offset;
		};

		// The four-iterator std::equal also returns false when the lengths differ. Order counts:
		// the same attributes appended in another order make an unequal format.
		return std::equal(m_bindingDescriptions.begin(), m_bindingDescriptions.end(), other.m_bindingDescriptions.begin(), other.m_bindingDescriptions.end(), sameBinding) &&
			std::equal(m_attributeDescriptions.begin(), m_attributeDescriptions.end(), other.m_attributeDescriptions.begin(), other.m_attributeDescriptions.end(), sameAttribute) &&
			m_bindings == other.m_bindings;
	}

	std::ostream &
	operator<< (std::ostream & out, const VertexBufferBinding & binding)
	{
		const auto yesNo = [&binding] (uint32_t flag) { return binding.isFlagEnabled(flag) ? "yes" : "no"; };
		// to_cstring gives nullptr outside the enumeration, and streaming a null character pointer
		// is undefined, so an empty text replaces it.
		const auto * topology = to_cstring(binding.topology());

		return out << "VertexBufferBinding. Binding: " << binding.binding() << ", Element count: " << binding.elementCount() <<
			", Topology: " << (topology != nullptr ? topology : "") <<
			", Per instance: " << yesNo(VertexBufferBinding::PerInstance) <<
			", Request primitive restart: " << yesNo(VertexBufferBinding::PrimitiveRestart) <<
			", Is position absolute: " << yesNo(VertexBufferBinding::AbsolutePosition) <<
			", Is dynamic vertex buffer: " << yesNo(VertexBufferBinding::DynamicVertexBuffer);
	}

	std::string
	to_string (const VertexBufferBinding & binding)
	{
		std::ostringstream output;
		output << binding;

		return output.str();
	}

	std::ostream &
	operator<< (std::ostream & out, const VertexBufferFormat & format)
	{
		// The object's address is part of the text, so two equal formats print differently;
		// compare them with operator==.
		out << "Vertex buffer format @" << &format << '\n';

		if ( format.bindings().empty() )
		{
			out << " - Binding formats : None !\n";
		}
		else
		{
			out << " - Binding formats :\n";

			for ( const auto & [index, binding] : format.bindings() )
			{
				out << "\tBinding index:" << index << " (" << binding << ")\n";
			}
		}

		if ( format.bindingDescriptions().empty() )
		{
			out << " - Binding descriptions : None !\n";
		}
		else
		{
			out << " - Binding descriptions :\n";

			for ( const auto & description : format.bindingDescriptions() )
			{
				// The input rate is printed as its Vulkan number: 0 per vertex, 1 per instance.
				out << "\tBinding point:" << description.binding << ", stride:" << description.stride << ", input rate: " << static_cast< int >(description.inputRate) << '\n';
			}
		}

		if ( format.attributeDescriptions().empty() )
		{
			out << " - Attribute descriptions : None !\n";
		}
		else
		{
			out << " - Attribute descriptions :\n";

			for ( const auto & description : format.attributeDescriptions() )
			{
				// An attribute's location is read back as its slot number. Locations 9 to 12
				// therefore print the same matrix text, and only the number tells the columns
				// apart.
				const auto * name = to_cstring(static_cast< VertexAttributeType >(description.location));

				out << "\tAttribute location:" << description.location << " (" << (name != nullptr ? name : "") << "), binding:" << description.binding <<
					", format:" << static_cast< int >(description.format) << ", offset:" << description.offset << '\n';
			}
		}

		return out << '\n';
	}

	std::string
	to_string (const VertexBufferFormat & format)
	{
		std::ostringstream output;
		output << format;

		return output.str();
	}
}
