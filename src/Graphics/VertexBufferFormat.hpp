#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <map>
#include <vector>

#include <volk.h>

#include "Types.hpp"

namespace Ovl::Graphics
{
	/** @brief The description of one binding of a vertex buffer format. Plain value type. */
	class VertexBufferBinding final
	{
		public:

			/** @brief The binding is read per instance. */
			static constexpr uint32_t PerInstance{0x1};
			/** @brief The binding's primitive stream restarts on the maximal index. */
			static constexpr uint32_t PrimitiveRestart{0x2};
			/** @brief The position attribute is absolute. */
			static constexpr uint32_t AbsolutePosition{0x4};
			/** @brief The vertex buffer changes every frame. */
			static constexpr uint32_t DynamicVertexBuffer{0x8};

			VertexBufferBinding (uint32_t flags, uint32_t binding, size_t elementCount, Topology topology) noexcept
				: m_flags{flags}, m_binding{binding}, m_elementCount{elementCount}, m_topology{topology}
			{

			}

			[[nodiscard]]
			uint32_t flags () const noexcept { return m_flags; }

			[[nodiscard]]
			bool isFlagEnabled (uint32_t flag) const noexcept { return (m_flags & flag) != 0; }

			[[nodiscard]]
			uint32_t binding () const noexcept { return m_binding; }

			/** @brief The number of 32-bit float components per element. */
			[[nodiscard]]
			size_t elementCount () const noexcept { return m_elementCount; }

			[[nodiscard]]
			Topology topology () const noexcept { return m_topology; }

			[[nodiscard]]
			bool operator== (const VertexBufferBinding & other) const noexcept = default;

		private:

			uint32_t m_flags;
			uint32_t m_binding;
			size_t m_elementCount;
			Topology m_topology;
	};

	/**
	 * @brief The Vulkan vertex input layout of one program drawn with one geometry.
	 * @note Built by one thread, then shared read-only. A pipeline borrows the two description lists until it is created.
	 */
	class VertexBufferFormat final
	{
		public:

			VertexBufferFormat () noexcept = default;

			/** @brief Appends a binding description. */
			void
			setBinding (uint32_t binding, uint32_t stride, VkVertexInputRate inputRate)
			{
				m_bindingDescriptions.push_back({binding, stride, inputRate});
			}

			/** @brief Appends an attribute description. */
			void
			setInputAttribute (uint32_t location, uint32_t binding, VkFormat format, uint32_t offset)
			{
				m_attributeDescriptions.push_back({location, binding, format, offset});
			}

			/** @brief Records a binding's description unless its index is already known; false when it was. */
			bool
			declareBinding (const VertexBufferBinding & binding)
			{
				return m_bindings.emplace(binding.binding(), binding).second;
			}

			[[nodiscard]]
			const std::vector< VkVertexInputBindingDescription > & bindingDescriptions () const noexcept { return m_bindingDescriptions; }

			[[nodiscard]]
			const std::vector< VkVertexInputAttributeDescription > & attributeDescriptions () const noexcept { return m_attributeDescriptions; }

			/** @brief The bindings by binding index. */
			[[nodiscard]]
			const std::map< uint32_t, VertexBufferBinding > & bindings () const noexcept { return m_bindings; }

			/** @brief The same object, or the same descriptions in the same order and the same bindings. */
			[[nodiscard]]
			bool operator== (const VertexBufferFormat & other) const noexcept;

		private:

			std::vector< VkVertexInputBindingDescription > m_bindingDescriptions;
			std::vector< VkVertexInputAttributeDescription > m_attributeDescriptions;
			std::map< uint32_t, VertexBufferBinding > m_bindings;
	};

	/** @brief "VertexBufferBinding. Binding: …" with the element count, topology and the four flags. */
	std::ostream & operator<< (std::ostream & out, const VertexBufferBinding & binding);

	[[nodiscard]]
	std::string to_string (const VertexBufferBinding & binding);

	/** @brief The bindings, binding descriptions and attribute descriptions, one per line. */
	std::ostream & operator<< (std::ostream & out, const VertexBufferFormat & format);

	[[nodiscard]]
	std::string to_string (const VertexBufferFormat & format);
}
