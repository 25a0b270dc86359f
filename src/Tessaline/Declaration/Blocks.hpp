#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Interface.hpp"
#include "Member.hpp"
#include "Structure.hpp"

namespace Ovl::Tessaline::Declaration
{
	/** @brief The matrix layout qualifier of a buffer-backed block. */
	enum class MatrixLayout : uint8_t
	{
		None = 0,
		ColumnMajor = 1,
		RowMajor = 2
	};

	/** @brief The access qualifier of a storage block. */
	enum class BufferAccess : uint8_t
	{
		ReadWrite = 0,
		ReadOnly = 1,
		WriteOnly = 2
	};

	/** @brief In stage input and output blocks, the instance array size that declares an unsized array ("[]"). */
	static constexpr uint32_t UnsizedInstanceArray{std::numeric_limits< uint32_t >::max()};

	/**
	 * @brief The base of the interface blocks: a block name, an instance name, an instance array size (0: not an
	 * array) and the structures its members use, in the order they were registered.
	 */
	class BlockInterface : public Interface
	{
		public:

			static constexpr auto TracerTag{"BlockInterface"};

			[[nodiscard]]
			const char * name () const override { return textOrNull(m_name); }

			[[nodiscard]]
			const std::string & instanceName () const noexcept { return m_instanceName; }

			[[nodiscard]]
			uint32_t instanceArraySize () const noexcept { return m_instanceArraySize; }

			/**
			 * @brief Registers a structure used by members. The very same structure registered again is accepted;
			 * another structure under a registered name is refused (traced).
			 */
			bool addStructureDeclaration (const Structure & structure);

			[[nodiscard]]
			const std::vector< Structure > & structureDeclarations () const noexcept { return m_structures; }

			/** @brief The registered structure of that name; nullptr when there is none. */
			[[nodiscard]]
			const Structure * findStructure (const std::string & name) const noexcept;

		protected:

			BlockInterface (const char * name, std::string instanceName, uint32_t instanceArraySize)
				: m_name{ownText(name)}, m_instanceName{std::move(instanceName)}, m_instanceArraySize{instanceArraySize}
			{

			}

			void setInstanceArraySize (uint32_t instanceArraySize) noexcept { m_instanceArraySize = instanceArraySize; }

			/** @brief Every registered structure's GLSL, in registration order. */
			[[nodiscard]]
			std::string structuresSourceCode () const;

			/** @brief " instance" with its array suffix, or nothing without an instance name. */
			[[nodiscard]]
			std::string instanceSuffix () const;

			/** @brief True when a member of that name (by text) is in the list. */
			template< typename member_t >
			[[nodiscard]]
			static bool
			hasMember (const std::vector< member_t > & members, const char * name) noexcept
			{
				const std::string_view wanted{name == nullptr ? "" : name};

				for ( const auto & member : members )
				{
					if ( member.name() != nullptr && wanted == member.name() )
					{
						return true;
					}
				}

				return false;
			}

		private:

			std::string m_name;
			std::string m_instanceName;
			uint32_t m_instanceArraySize;
			std::vector< Structure > m_structures;
	};

	/** @brief The offset and size of one member inside a buffer-backed or push-constant block. */
	struct MemberPlacement
	{
		uint32_t offset{0};
		uint32_t size{0};
	};

	/** @brief Uniform and storage blocks: descriptor set and binding, memory and matrix layouts, members. */
	class AbstractBufferBackedBlock : public BlockInterface
	{
		public:

			static constexpr auto TracerTag{"BufferBackedBlock"};

			/** @brief Appends a value member. @return false (traced) on a member name already used. */
			bool addMember (VariableType type, const char * name, const char * layoutQualifier = nullptr);

			/** @brief Appends a member of the structure's type, named by the structure's instance name. */
			bool addMember (const Structure & structure, const char * layoutQualifier = nullptr);

			/** @brief Appends an array member. @return false on a size of 0 (silently) or a name already used (traced). */
			bool addArrayMember (VariableType type, const char * name, uint32_t arraySize, const char * layoutQualifier = nullptr);

			/** @brief Appends an array of the structure's type under the given name. */
			bool addArrayMember (const Structure & structure, const char * name, uint32_t arraySize, const char * layoutQualifier = nullptr);

			/** @brief The "layout (...) " prefix: matrix layout, memory layout, set and binding. */
			[[nodiscard]]
			std::string getLayoutQualifier () const;

			/** @brief True with a name, an instance name and at least one member. */
			[[nodiscard]]
			bool isValid () const override { return this->name() != nullptr && !this->instanceName().empty() && !m_members.empty(); }

			/**
			 * @brief The bytes of one block instance (the end of its last member, as the GPU reads it) times the
			 * instance array size when there is one. An unsized last array counts for no element.
			 */
			[[nodiscard]]
			uint32_t bytes () const override;

			/** @brief The offset and size of each member, in order, under the block's memory layout. */
			[[nodiscard]]
			std::vector< MemberPlacement > memberPlacements () const;

			/** @brief The offset of the member of that name; none when there is no such member. */
			[[nodiscard]]
			std::optional< uint32_t > offsetOf (const char * memberName) const;

			[[nodiscard]]
			uint32_t set () const noexcept { return m_set; }

			[[nodiscard]]
			uint32_t binding () const noexcept { return m_binding; }

			[[nodiscard]]
			MemoryLayout memoryLayout () const noexcept { return m_memoryLayout; }

			[[nodiscard]]
			MatrixLayout matrixLayout () const noexcept { return m_matrixLayout; }

			[[nodiscard]]
			const std::vector< Member::BufferBackedBlock > & members () const noexcept { return m_members; }

		protected:

			AbstractBufferBackedBlock (uint32_t set, uint32_t binding, MemoryLayout memoryLayout, const char * name, std::string instanceName, uint32_t instanceArraySize, MatrixLayout matrixLayout)
				: BlockInterface{name, std::move(instanceName), instanceArraySize}, m_set{set}, m_binding{binding}, m_memoryLayout{memoryLayout}, m_matrixLayout{matrixLayout}
			{

			}

			/** @brief The structures, the layout prefix, the qualifier words, the members and the instance. */
			[[nodiscard]]
			std::string blockSourceCode (const char * qualifiers) const;

		private:

			bool refuseDuplicate (const char * name) const;

			uint32_t m_set;
			uint32_t m_binding;
			MemoryLayout m_memoryLayout;
			MatrixLayout m_matrixLayout;
			std::vector< Member::BufferBackedBlock > m_members;
	};

	/** @brief A uniform block (UBO). */
	class UniformBlock final : public AbstractBufferBackedBlock
	{
		public:

			UniformBlock (uint32_t set, uint32_t binding, MemoryLayout memoryLayout, const char * name, std::string instanceName, uint32_t instanceArraySize = 0, MatrixLayout matrixLayout = MatrixLayout::None)
				: AbstractBufferBackedBlock{set, binding, memoryLayout, name, std::move(instanceName), instanceArraySize, matrixLayout}
			{

			}

			[[nodiscard]]
			std::string sourceCode () const override { return this->blockSourceCode("uniform "); }
	};

	/** @brief A shader storage block (SSBO). */
	class ShaderStorageBlock final : public AbstractBufferBackedBlock
	{
		public:

			ShaderStorageBlock (uint32_t set, uint32_t binding, MemoryLayout memoryLayout, const char * name, std::string instanceName, BufferAccess access = BufferAccess::ReadWrite, uint32_t instanceArraySize = 0, MatrixLayout matrixLayout = MatrixLayout::None)
				: AbstractBufferBackedBlock{set, binding, memoryLayout, name, std::move(instanceName), instanceArraySize, matrixLayout}, m_access{access}
			{

			}

			[[nodiscard]]
			BufferAccess access () const noexcept { return m_access; }

			[[nodiscard]]
			std::string sourceCode () const override;

		private:

			BufferAccess m_access;
	};

	/** @brief The push-constant block; its members follow the std430 rules (Vulkan's rules for push constants). */
	class PushConstantBlock final : public BlockInterface
	{
		public:

			static constexpr auto TracerTag{"PushConstantBlock"};

			PushConstantBlock (const char * name, std::string instanceName) : BlockInterface{name, std::move(instanceName), 0} { }

			/** @brief Appends a member. @return false (traced) on a member name already used. */
			bool addMember (VariableType type, const char * name);

			/** @brief Appends an array member. @return false on a size of 0 (silently) or a name already used (traced). */
			bool addArrayMember (VariableType type, const char * name, uint32_t arraySize);

			[[nodiscard]]
			bool isValid () const override { return this->name() != nullptr && !this->instanceName().empty() && !m_members.empty(); }

			/** @brief The end of the last member under std430. */
			[[nodiscard]]
			uint32_t bytes () const override;

			/** @brief The offset and size of each member, in order. */
			[[nodiscard]]
			std::vector< MemberPlacement > memberPlacements () const;

			/** @brief The offset of the member of that name; none when there is no such member. */
			[[nodiscard]]
			std::optional< uint32_t > offsetOf (const char * memberName) const;

			[[nodiscard]]
			std::string sourceCode () const override;

			[[nodiscard]]
			const std::vector< Member::PushConstant > & members () const noexcept { return m_members; }

		private:

			std::vector< Member::PushConstant > m_members;
	};

	/** @brief Stage input and output blocks: a location and interpolated members. */
	class AbstractShaderBlock : public BlockInterface
	{
		public:

			static constexpr auto TracerTag{"ShaderBlock"};

			/** @brief Appends a member. @return false (traced) on a member name already used. */
			bool addMember (VariableType type, const char * name, const char * interpolation = nullptr);

			/** @brief Appends a member of the structure's type, named by the structure's instance name. */
			bool addMember (const Structure & structure, const char * interpolation = nullptr);

			/** @brief Appends an array member. @return false on a size of 0 (silently) or a name already used (traced). */
			bool addArrayMember (VariableType type, const char * name, uint32_t arraySize, const char * interpolation = nullptr);

			/** @brief Appends an array of the structure's type, named by the structure's instance name. */
			bool addArrayMember (const Structure & structure, uint32_t arraySize, const char * interpolation = nullptr);

			[[nodiscard]]
			bool isValid () const override { return this->name() != nullptr && !this->instanceName().empty() && !m_members.empty(); }

			/** @brief Always 0: stage blocks occupy no buffer. */
			[[nodiscard]]
			uint32_t bytes () const override { return 0; }

			[[nodiscard]]
			uint32_t location () const noexcept { return m_location; }

			[[nodiscard]]
			const std::vector< Member::ShaderBlock > & members () const noexcept { return m_members; }

		protected:

			AbstractShaderBlock (uint32_t location, const char * name, std::string instanceName, uint32_t instanceArraySize)
				: BlockInterface{name, std::move(instanceName), instanceArraySize}, m_location{location}
			{

			}

			[[nodiscard]]
			std::string blockSourceCode (const char * direction) const;

		private:

			bool refuseDuplicate (const char * name) const;

			uint32_t m_location;
			std::vector< Member::ShaderBlock > m_members;
	};

	/** @brief A block of values from the previous stage. */
	class InputBlock final : public AbstractShaderBlock
	{
		public:

			InputBlock (uint32_t location, const char * name, std::string instanceName, uint32_t instanceArraySize = 0)
				: AbstractShaderBlock{location, name, std::move(instanceName), instanceArraySize}
			{

			}

			/** @brief The input side of a stage block: same name, instance, array size, location, members and structures. */
			explicit InputBlock (const AbstractShaderBlock & block) : AbstractShaderBlock{block} { }

			/** @brief The same with another instance array size (a stage reading whole patches takes "[]"). */
			InputBlock (const AbstractShaderBlock & block, uint32_t instanceArraySize)
				: AbstractShaderBlock{block}
			{
				this->setInstanceArraySize(instanceArraySize);
			}

			[[nodiscard]]
			std::string sourceCode () const override { return this->blockSourceCode("in"); }
	};

	/** @brief A block of values for the next stage. */
	class OutputBlock final : public AbstractShaderBlock
	{
		public:

			OutputBlock (uint32_t location, const char * name, std::string instanceName, uint32_t instanceArraySize = 0)
				: AbstractShaderBlock{location, name, std::move(instanceName), instanceArraySize}
			{

			}

			[[nodiscard]]
			std::string sourceCode () const override { return this->blockSourceCode("out"); }
	};
}
