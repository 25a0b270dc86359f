#pragma once

#include <cstdint>
#include <string>

#include "Interface.hpp"

namespace Ovl::Tessaline::Declaration::Member
{
	/** @brief The base of the members of structures and blocks. Plain values. */
	class Interface
	{
		public:

			Interface () = default;
			Interface (const Interface & copy) = default;
			Interface (Interface && other) noexcept = default;
			Interface & operator= (const Interface & copy) = default;
			Interface & operator= (Interface && other) noexcept = default;

			virtual ~Interface () = default;

			[[nodiscard]]
			virtual VariableType type () const = 0;

			/** @brief The member's name; nullptr when it has none. */
			[[nodiscard]]
			virtual const char * name () const = 0;

			/** @brief The std140 size of the member (array members: the element size times the count). */
			[[nodiscard]]
			virtual uint32_t bytes () const = 0;

			/** @brief The member's line inside its structure or block, with its line feed. */
			[[nodiscard]]
			virtual std::string sourceCode () const = 0;
	};

	/** @brief A member of a structure: a value type and a name. */
	class Structure final : public Interface
	{
		public:

			Structure (VariableType type, const char * name) : m_type{type}, m_name{ownText(name)} { }

			[[nodiscard]]
			VariableType type () const override { return m_type; }

			[[nodiscard]]
			const char * name () const override { return textOrNull(m_name); }

			[[nodiscard]]
			uint32_t bytes () const override { return size_bytes(m_type); }

			[[nodiscard]]
			std::string sourceCode () const override;

		private:

			VariableType m_type;
			std::string m_name;
	};

	/**
	 * @brief The common data of block members: a type (or a structure's name when the type is Structure), a name
	 * and an array size (0: not an array). A name ending in "[]" declares an unsized array.
	 */
	class AbstractBlockMember : public Interface
	{
		public:

			[[nodiscard]]
			VariableType type () const override { return m_type; }

			[[nodiscard]]
			const char * name () const override { return textOrNull(m_name); }

			[[nodiscard]]
			uint32_t bytes () const override;

			/** @brief The GLSL type written for the member: the type's name, or the structure's name. */
			[[nodiscard]]
			const std::string & typeName () const noexcept { return m_typeName; }

			[[nodiscard]]
			uint32_t arraySize () const noexcept { return m_arraySize; }

			/** @brief Whether the member is an unsized array (its name ends with "[]"). */
			[[nodiscard]]
			bool isUnsizedArray () const noexcept { return m_name.ends_with("[]"); }

		protected:

			AbstractBlockMember (VariableType type, std::string typeName, const char * name, uint32_t arraySize)
				: m_type{type}, m_typeName{std::move(typeName)}, m_name{ownText(name)}, m_arraySize{arraySize}
			{

			}

			/** @brief The type, a blank, the name, the bracketed size when not 0, ";" and a line feed. */
			[[nodiscard]]
			std::string declarationLine () const;

		private:

			VariableType m_type;
			std::string m_typeName;
			std::string m_name;
			uint32_t m_arraySize;
	};

	/** @brief A member of a uniform or storage block, with an optional layout qualifier (such as "offset = 16"). */
	class BufferBackedBlock final : public AbstractBlockMember
	{
		public:

			BufferBackedBlock (VariableType type, const char * name, const char * layoutQualifier, uint32_t arraySize)
				: AbstractBlockMember{type, ownText(to_cstring(type)), name, arraySize}, m_layoutQualifier{ownText(layoutQualifier)}
			{

			}

			/** @brief A member typed by a structure. */
			BufferBackedBlock (const char * structureName, const char * name, uint32_t arraySize)
				: AbstractBlockMember{VariableType::Structure, ownText(structureName), name, arraySize}
			{

			}

			[[nodiscard]]
			const char * layoutQualifier () const noexcept { return textOrNull(m_layoutQualifier); }

			[[nodiscard]]
			std::string sourceCode () const override;

		private:

			std::string m_layoutQualifier;
	};

	/** @brief A member of the push-constant block. */
	class PushConstant final : public AbstractBlockMember
	{
		public:

			PushConstant (VariableType type, const char * name, uint32_t arraySize)
				: AbstractBlockMember{type, ownText(to_cstring(type)), name, arraySize}
			{

			}

			[[nodiscard]]
			std::string sourceCode () const override { return this->declarationLine(); }
	};

	/** @brief A member of a stage input or output block, with an optional interpolation qualifier ("flat", "smooth"). */
	class ShaderBlock final : public AbstractBlockMember
	{
		public:

			ShaderBlock (VariableType type, const char * name, const char * interpolation, uint32_t arraySize)
				: AbstractBlockMember{type, ownText(to_cstring(type)), name, arraySize}, m_interpolation{ownText(interpolation)}
			{

			}

			/** @brief A member typed by a structure. */
			ShaderBlock (const char * structureName, const char * name, uint32_t arraySize)
				: AbstractBlockMember{VariableType::Structure, ownText(structureName), name, arraySize}
			{

			}

			[[nodiscard]]
			const char * interpolation () const noexcept { return textOrNull(m_interpolation); }

			[[nodiscard]]
			std::string sourceCode () const override;

		private:

			std::string m_interpolation;
	};
}
