/*
 * Declares the stage resources that are written as one GLSL line each and take up no block bytes:
 * samplers, texel buffers and specialization constants. Each object copies its texts at
 * construction and offers no setters, so a change means assigning a whole new object. A null type
 * or name is stored as empty text, which isValid() then reports as false. Rendering does not call
 * isValid() itself, so callers check it first.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "Interface.hpp"

namespace Ovl::Tessaline::Declaration
{
	/** @brief A sampler or texture uniform. Array size: 0 no array, every bit set unsized, else a fixed size. */
	class Sampler final : public Interface
	{
		public:

			// The largest uint32_t value serves as the marker, leaving 1 to 4294967294 as fixed
			// sizes.
			static constexpr uint32_t UnsizedArray{std::numeric_limits< uint32_t >::max()};

			Sampler (uint32_t set, uint32_t binding, const char * type, const char * name, uint32_t arraySize = 0)
				: m_set{set}, m_binding{binding}, m_type{ownText(type)}, m_name{ownText(name)}, m_arraySize{arraySize}
			{

			}

			[[nodiscard]]
			bool isValid () const override { return !m_type.empty() && !m_name.empty(); }

			// The pointer refers to this object's own string, so it must not outlive the object or
			// be kept across an assignment to it.
			[[nodiscard]]
			const char * name () const override { return textOrNull(m_name); }

			[[nodiscard]]
			uint32_t bytes () const override { return 0; }

			[[nodiscard]]
			std::string sourceCode () const override;

			[[nodiscard]]
			uint32_t set () const noexcept { return m_set; }

			[[nodiscard]]
			uint32_t binding () const noexcept { return m_binding; }

			[[nodiscard]]
			const char * type () const noexcept { return textOrNull(m_type); }

			[[nodiscard]]
			uint32_t arraySize () const noexcept { return m_arraySize; }

		private:

			uint32_t m_set;
			uint32_t m_binding;
			std::string m_type;
			std::string m_name;
			uint32_t m_arraySize;
	};

	/** @brief A texel buffer uniform ("samplerBuffer", "imageBuffer", ...). */
	class TexelBuffer final : public Interface
	{
		public:

			// Type and name come first here, while Sampler takes set and binding first.
			TexelBuffer (const char * type, const char * name, uint32_t set, uint32_t binding)
				: m_type{ownText(type)}, m_name{ownText(name)}, m_set{set}, m_binding{binding}
			{

			}

			[[nodiscard]]
			bool isValid () const override { return !m_type.empty() && !m_name.empty(); }

			[[nodiscard]]
			const char * name () const override { return textOrNull(m_name); }

			[[nodiscard]]
			uint32_t bytes () const override { return 0; }

			[[nodiscard]]
			std::string sourceCode () const override;

		private:

			std::string m_type;
			std::string m_name;
			uint32_t m_set;
			uint32_t m_binding;
	};

	/** @brief A specialization constant with its GLSL default value. */
	class SpecializationConstant final : public Interface
	{
		public:

			// The default value is GLSL text, not a number, so it must already be written as a
			// literal or expression fitting the type.
			SpecializationConstant (const char * type, const char * name, uint32_t constantID, std::string defaultValue)
				: m_type{ownText(type)}, m_name{ownText(name)}, m_constantID{constantID}, m_defaultValue{std::move(defaultValue)}
			{

			}

			[[nodiscard]]
			bool isValid () const override { return !m_type.empty() && !m_name.empty(); }

			[[nodiscard]]
			const char * name () const override { return textOrNull(m_name); }

			[[nodiscard]]
			uint32_t bytes () const override { return 0; }

			[[nodiscard]]
			std::string sourceCode () const override;

			// This is the number written as constant_id, so the value supplied at pipeline
			// creation must use the same ID.
			[[nodiscard]]
			uint32_t constantID () const noexcept { return m_constantID; }

		private:

			std::string m_type;
			std::string m_name;
			uint32_t m_constantID;
			std::string m_defaultValue;
	};
}
