/*
 * Builds the Vulkan vertex input layout that lets a vertex shader read a geometry's interleaved
 * buffer. A build walks the stored attributes in buffer order with a shared cursor (binding, byte
 * offset, float count): what the shader reads becomes an attribute description, what it ignores
 * only moves the offset. Binding 0 holds the geometry and, for instancing shaders, binding 1 holds
 * the per-instance data. Each binding must go through beginBinding, its declarations, then
 * endBinding, which turns the final offset into the stride. The mutex covers a whole build,
 * because the format in progress and the cursor are members.
 */
#include "VertexBufferFormatManager.hpp"

#include <algorithm>

#include "Graphics/Geometry/Interface.hpp"
#include "Tessaline/VertexShader.hpp"
#include "Tracer.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics
{
	using namespace Geometry;

	namespace
	{
		// Offsets and strides are in bytes while attribute sizes come as float counts; this
		// converts one into the other.
		constexpr uint32_t FloatSize{sizeof(float)};

		// Picks a 32-bit float format by component count, so bone influences are fetched as floats
		// too. Four components take the default branch; a count of 0 would land there as well,
		// which is why declareAttribute refuses it first.
		VkFormat
		formatOf (uint32_t floatCount) noexcept
		{
			switch ( floatCount )
			{
				case 1 :
					return VK_FORMAT_R32_SFLOAT;

				case 2 :
					return VK_FORMAT_R32G32_SFLOAT;

				case 3 :
					return VK_FORMAT_R32G32B32_SFLOAT;

				default :
					return VK_FORMAT_R32G32B32A32_SFLOAT;
			}
		}

		bool
		reads (const Tessaline::VertexShader & vertexShader, VertexAttributeType type) noexcept
		{
			return vertexShader.declaredAttributeTypes().contains(type);
		}

		/* The binding flags of binding 0 from the geometry flags (never per instance). */
		uint32_t
		bindingFlagsOf (uint32_t geometryFlags) noexcept
		{
			// Geometry flags and binding flags are separate sets of bits, so each one is
			// translated by name and cannot be copied over as a mask.
			uint32_t flags = 0;
			flags |= (geometryFlags & EnablePrimitiveRestart) != 0 ? VertexBufferBinding::PrimitiveRestart : 0;
			flags |= (geometryFlags & EnableAbsolutePosition) != 0 ? VertexBufferBinding::AbsolutePosition : 0;
			flags |= (geometryFlags & EnableDynamicVertexBuffer) != 0 ? VertexBufferBinding::DynamicVertexBuffer : 0;

			return flags;
		}
	}

	VertexBufferFormatManager::VertexBufferFormatManager () noexcept
		: ServiceInterface{ClassId}
	{
	}

	// Drops the manager's own references under the lock. A caller that still holds a shared
	// pointer keeps its format alive.
	bool
	VertexBufferFormatManager::onTerminate ()
	{
		const std::lock_guard< std::mutex > lock{m_access};

		m_current.reset();
		this->resetCursor();
		m_formats.clear();

		return true;
	}

	size_t
	VertexBufferFormatManager::builtFormatCount () const
	{
		const std::lock_guard< std::mutex > lock{m_access};

		return m_formats.size();
	}

	// Takes no lock itself: both callers already hold the mutex, which is not recursive.
	void
	VertexBufferFormatManager::resetCursor () noexcept
	{
		m_binding = 0;
		m_offset = 0;
		m_elementCount = 0;
	}

	// Puts the cursor at the start of a new binding. It fails when no build is in progress or when
	// the index was already recorded.
	bool
	VertexBufferFormatManager::beginBinding (uint32_t binding) noexcept
	{
		if ( m_current == nullptr )
		{
			TraceError{ClassId} << "No vertex buffer format is currently built !";

			return false;
		}

		// An index becomes known only in endBinding, so this finds finished bindings, not one that
		// was begun and never ended.
		if ( m_current->bindings().contains(binding) )
		{
			TraceError{ClassId} << "Binding index " << binding << " already declared !";

			return false;
		}

		m_binding = binding;
		m_offset = 0;
		m_elementCount = 0;

		return true;
	}

	// Describes one attribute at the cursor and moves the cursor past it. With the offset at 12, a
	// three-float Normal gets location 3 (its slot number), VK_FORMAT_R32G32B32_SFLOAT and offset
	// 12, and leaves the offset at 24.
	bool
	VertexBufferFormatManager::declareAttribute (VertexAttributeType type) noexcept
	{
		if ( m_current == nullptr )
		{
			return false;
		}

		const auto floats = vertexAttributeFloatCount(type);

		if ( floats == 0 )
		{
			const auto * text = to_cstring(type);
			TraceError{ClassId} << "Unhandled vertex attribute type '" << (text != nullptr ? text : "") << "' !";

			return false;
		}

		m_current->setInputAttribute(static_cast< uint32_t >(type), m_binding, formatOf(floats), m_offset);
		m_offset += floats * FloatSize;
		// Grows only for attributes the shader reads; skipped data moves the offset alone. The
		// element count can therefore be smaller than the stride divided by four.
		m_elementCount += floats;

		return true;
	}

	// Skips data that is in the buffer but not read by the shader. Without the jump, the
	// attributes after it would be fetched from the wrong bytes.
	void
	VertexBufferFormatManager::declareJump (VertexAttributeType type) noexcept
	{
		const auto bytes = vertexAttributeSize(type);

		if ( bytes == 0 )
		{
			const auto * text = to_cstring(type);
			TraceError{ClassId} << "Unhandled vertex attribute type '" << (text != nullptr ? text : "") << "' !";

			return;
		}

		m_offset += bytes;
	}

	// Closes the binding opened by beginBinding. It must come after the last declaration or jump,
	// because the offset reached by then is the stride.
	bool
	VertexBufferFormatManager::endBinding (Topology topology, uint32_t bindingFlags) noexcept
	{
		if ( m_current == nullptr )
		{
			return false;
		}

		const auto perInstance = (bindingFlags & VertexBufferBinding::PerInstance) != 0;

		// Example: a buffer with position, normal and 2D coordinates, whose normal is not read,
		// puts the coordinates at offset 24 and ends with a stride of 32.
		m_current->setBinding(m_binding, m_offset, perInstance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX);
		m_current->declareBinding(VertexBufferBinding{bindingFlags, m_binding, m_elementCount, topology});

		return true;
	}

	std::shared_ptr< VertexBufferFormat >
	VertexBufferFormatManager::getVertexBufferFormat (const Tessaline::VertexShader & vertexShader, const Geometry::Interface & geometry)
	{
		// The source keeps a pointer to the geometry's name, used within this call for the error
		// texts.
		return this->build(vertexShader, {geometry.flags(), geometry.topology(), &geometry.name()});
	}

	std::shared_ptr< VertexBufferFormat >
	VertexBufferFormatManager::getVertexBufferFormat (const Tessaline::VertexShader & vertexShader, Topology topology, uint32_t geometryFlags)
	{
		// A null name marks a request made from bare flags. It shortens the error texts and also
		// changes which flags count as providing a normal or 3D coordinates.
		return this->build(vertexShader, {geometryFlags, topology, nullptr});
	}

	std::shared_ptr< VertexBufferFormat >
	VertexBufferFormatManager::build (const Tessaline::VertexShader & vertexShader, const Source & source)
	{
		// Held until the build returns. The helpers called from here rely on it and must not lock
		// again.
		const std::lock_guard< std::mutex > lock{m_access};

		// Replaces whatever an earlier failed build left behind, so a failure needs no cleanup;
		// beginBinding resets the cursor.
		m_current = std::make_shared< VertexBufferFormat >();

		if ( !this->beginBinding(0) || !this->declareGeometryAttributes(vertexShader, source) )
		{
			// An empty pointer is the failure result; the helper that failed has already traced
			// the reason.
			return {};
		}

		this->endBinding(source.topology, bindingFlagsOf(source.flags));

		if ( vertexShader.isFeatureEnabled(Tessaline::VertexFeature::Instancing) && !this->declareInstanceAttributes(vertexShader) )
		{
			return {};
		}

		// Moving out leaves m_current null, so beginBinding, declareAttribute and endBinding
		// refuse to work until the next build starts.
		auto format = std::move(m_current);
		// The manager shares ownership with the caller. Formats are not looked up first: two
		// requests with the same input add two entries.
		m_formats.push_back(format);
		this->resetCursor();

		if ( m_showInformation )
		{
			TraceInfo{ClassId} << "Geometry flags : \n" << getFlagsString(source.flags) << "\n" << *format << getVertexBufferObjectUsage(source.flags, *format);
		}

		return format;
	}

	// Handles one attribute that a geometry may lack: skipped if the shader does not read it, an
	// error if it is read but absent, declared otherwise. storedBytes is its size in the buffer,
	// which may exceed what the shader reads.
	bool
	VertexBufferFormatManager::declareOptional (const Tessaline::VertexShader & vertexShader, const Source & source, VertexAttributeType type, bool present, uint32_t storedBytes, const char * need) noexcept
	{
		if ( !reads(vertexShader, type) )
		{
			// An absent attribute takes no room in the buffer, so the cursor stays where it is.
			m_offset += present ? storedBytes : 0;

			return true;
		}

		if ( !present )
		{
			if ( source.geometryName != nullptr )
			{
				TraceError{ClassId} << "The vertex shader '" << vertexShader.name() << "' needs " << need << ", but the geometry '" << *source.geometryName << "' do not provide these.";
			}
			else
			{
				TraceError{ClassId} << "The vertex shader '" << vertexShader.name() << "' needs " << need << " !";
			}

			return false;
		}

		// Example: at offset 24, a 2D read moves the cursor to 32, but with 12 stored bytes the
		// next attribute starts at 24 + 12 = 36.
		const auto start = m_offset;

		if ( !this->declareAttribute(type) )
		{
			return false;
		}

		/* A 2D read of 3D coordinates takes their first two floats: the buffer still stores three. */
		m_offset = std::max(m_offset, start + storedBytes);

		return true;
	}

	// Walks binding 0 in the order the buffer stores it: position, tangent space or normal,
	// primary then secondary coordinates, colour, bone influence, bone weight. Changing this order
	// without changing how buffers are filled would shift every later offset.
	bool
	VertexBufferFormatManager::declareGeometryAttributes (const Tessaline::VertexShader & vertexShader, const Source & source)
	{
		const auto flags = source.flags;
		const auto has = [flags] (uint32_t bit) { return (flags & bit) != 0; };

		/* The position is always stored first. */
		if ( reads(vertexShader, VertexAttributeType::Position) )
		{
			this->declareAttribute(VertexAttributeType::Position);
		}
		else
		{
			this->declareJump(VertexAttributeType::Position);
		}

		/* Tangent space or normal. */
		if ( reads(vertexShader, VertexAttributeType::Tangent) && reads(vertexShader, VertexAttributeType::Binormal) && reads(vertexShader, VertexAttributeType::Normal) )
		{
			if ( !has(EnableTangentSpace) )
			{
				if ( source.geometryName != nullptr )
				{
					TraceError{ClassId} << "The vertex shader '" << vertexShader.name() << "' needs tangent space, but the geometry '" << *source.geometryName << "' do not provide it.";
				}
				else
				{
					TraceError{ClassId} << "The vertex shader '" << vertexShader.name() << "' needs tangent space !";
				}

				return false;
			}

			// The three vectors are stored in this order, right after the position, at offsets 12,
			// 24 and 36.
			this->declareAttribute(VertexAttributeType::Tangent);
			this->declareAttribute(VertexAttributeType::Binormal);
			this->declareAttribute(VertexAttributeType::Normal);
		}
		else if ( reads(vertexShader, VertexAttributeType::Normal) )
		{
			// With a geometry, tangent space also counts as a source of normals, since the normal
			// is its third vector; bare flags must carry EnableNormal.
			const auto provided = source.geometryName != nullptr ? has(EnableNormal) || has(EnableTangentSpace) : has(EnableNormal);

			if ( !provided )
			{
				if ( source.geometryName != nullptr )
				{
					TraceError{ClassId} << "The vertex shader '" << vertexShader.name() << "' needs normal attributes, but the geometry '" << *source.geometryName << "' do not provide these.";
				}
				else
				{
					TraceError{ClassId} << "The vertex shader '" << vertexShader.name() << "' needs normal attributes !";
				}

				return false;
			}

			if ( has(EnableTangentSpace) )
			{
				// The normal comes after the tangent and the binormal, so it starts at 36 here and
				// at 12 in a buffer without tangent space.
				this->declareJump(VertexAttributeType::Tangent);
				this->declareJump(VertexAttributeType::Binormal);
			}

			this->declareAttribute(VertexAttributeType::Normal);
		}
		else
		{
			// 36 bytes are three vectors of three floats, 12 are the normal alone. Tangent space
			// is tested first because it already contains the normal: both flags together still
			// give 36.
			m_offset += has(EnableTangentSpace) ? 36 : (has(EnableNormal) ? 12 : 0);
		}

		/* Texture coordinates: 2D or 3D, each read as stored or skipped. */
		const auto coordinates = [&] (VertexAttributeType type2D, VertexAttributeType type3D, uint32_t enable, uint32_t enable3D, const char * need2D, const char * need3D) {
			// The 3D flag adds to the enabling flag: without the latter nothing counts as stored,
			// with it the set takes 8 bytes, or 12 in 3D.
			const auto present = has(enable);
			const auto stored3D = present && has(enable3D);
			const auto storedBytes = present ? (stored3D ? 12U : 8U) : 0U;

			// The 2D slot is tested first, so a shader that declares both slots of a set gets only
			// the 2D one described.
			if ( reads(vertexShader, type2D) )
			{
				return this->declareOptional(vertexShader, source, type2D, present, storedBytes, need2D);
			}

			if ( reads(vertexShader, type3D) )
			{
				const auto provided = source.geometryName != nullptr ? present && has(enable3D) : has(enable3D);

				return this->declareOptional(vertexShader, source, type3D, provided, 12, need3D);
			}

			m_offset += storedBytes;

			return true;
		};

		// The chain follows the storage order and stops at the first attribute the shader needs
		// and the source lacks, so later ones are neither declared nor reported.
		return coordinates(VertexAttributeType::Primary2DTextureCoordinates, VertexAttributeType::Primary3DTextureCoordinates, EnablePrimaryTextureCoordinates, Enable3DPrimaryTextureCoordinates,
				"2D primary texture coordinates attributes", "3D primary texture coordinates attributes version") &&
			coordinates(VertexAttributeType::Secondary2DTextureCoordinates, VertexAttributeType::Secondary3DTextureCoordinates, EnableSecondaryTextureCoordinates, Enable3DSecondaryTextureCoordinates,
				"2D secondary texture coordinates attributes", "3D secondary texture coordinates attributes version") &&
			this->declareOptional(vertexShader, source, VertexAttributeType::VertexColor, has(EnableVertexColor), 16, "vertex color attributes") &&
			this->declareOptional(vertexShader, source, VertexAttributeType::BoneInfluence, has(EnableInfluence), 16, "bone influence attributes") &&
			this->declareOptional(vertexShader, source, VertexAttributeType::BoneWeight, has(EnableWeight), 16, "bone weight attributes");
	}

	// Lays out binding 1, the per-instance data. Whoever fills the instance buffer has to write
	// the same blocks in the same order.
	bool
	VertexBufferFormatManager::declareInstanceAttributes (const Tessaline::VertexShader & vertexShader)
	{
		if ( !this->beginBinding(1) )
		{
			return false;
		}

		/* A matrix is declared column by column, or skipped whole. */
		const auto matrix = [this, &vertexShader] (VertexAttributeType first, uint32_t columns) {
			for ( uint32_t column = 0; column < columns; ++column )
			{
				// Columns occupy consecutive slots: column 2 of the model matrix is 9 + 2 = 11,
				// which is also its input location.
				const auto type = static_cast< VertexAttributeType >(static_cast< uint32_t >(first) + column);

				// The first column decides for the whole matrix, so a shader has to declare a
				// matrix by its first column.
				if ( reads(vertexShader, first) )
				{
					this->declareAttribute(type);
				}
				else
				{
					this->declareJump(type);
				}
			}
		};

		// Billboards store a position and a scaling per instance in place of the matrices.
		if ( vertexShader.isFeatureEnabled(Tessaline::VertexFeature::BillBoarding) )
		{
			matrix(VertexAttributeType::ModelPosition, 1);
			matrix(VertexAttributeType::ModelScaling, 1);
		}
		else
		{
			matrix(VertexAttributeType::ModelMatrixColumn0, 4);
			matrix(VertexAttributeType::NormalModelMatrixColumn0, 3);

			// Tied to the shader feature, not to whether the shader reads the slot: with the
			// feature off, the previous matrix takes no room in the stride.
			if ( vertexShader.isFeatureEnabled(Tessaline::VertexFeature::PreviousModelMatrixAttribute) )
			{
				matrix(VertexAttributeType::PreviousModelMatrixColumn0, 4);
			}
		}

		// CustomData, because instance data carries no primitive stream.
		return this->endBinding(Topology::CustomData, VertexBufferBinding::PerInstance | VertexBufferBinding::DynamicVertexBuffer);
	}

	// Lists what the geometry flags say is stored, in brackets when the format declares it and in
	// braces when it is skipped. Position, normal and 2D coordinates with an unread normal give
	// [3:position]{3:normal}[2:priTexCoord] and a total of 8.
	std::string
	VertexBufferFormatManager::getVertexBufferObjectUsage (uint32_t geometryFlags, const VertexBufferFormat & format)
	{
		const auto has = [geometryFlags] (uint32_t bit) { return (geometryFlags & bit) != 0; };
		const auto declared = [&format] (VertexAttributeType type) {
			return std::ranges::any_of(format.attributeDescriptions(), [type] (const VkVertexInputAttributeDescription & description) { return description.location == static_cast< uint32_t >(type); });
		};

		std::string report{"VBO #0 enabled vertex attribute layout :\n\n"};
		uint32_t total = 0;

		const auto token = [&] (uint32_t floats, const char * name, VertexAttributeType type) {
			const auto text = std::to_string(floats) + ":" + name;
			report += declared(type) ? "[" + text + "]" : "{" + text + "}";
			// Skipped attributes count too: the total describes the buffer, not what the shader
			// reads.
			total += floats;
		};

		token(3, "position", VertexAttributeType::Position);

		if ( has(EnableTangentSpace) )
		{
			token(3, "tangent", VertexAttributeType::Tangent);
			token(3, "binormal", VertexAttributeType::Binormal);
			token(3, "normal", VertexAttributeType::Normal);
		}
		else if ( has(EnableNormal) )
		{
			token(3, "normal", VertexAttributeType::Normal);
		}

		if ( has(EnablePrimaryTextureCoordinates) )
		{
			has(Enable3DPrimaryTextureCoordinates) ? token(3, "priTexCoord", VertexAttributeType::Primary3DTextureCoordinates) : token(2, "priTexCoord", VertexAttributeType::Primary2DTextureCoordinates);
		}

		if ( has(EnableSecondaryTextureCoordinates) )
		{
			has(Enable3DSecondaryTextureCoordinates) ? token(3, "secTexCoord", VertexAttributeType::Secondary3DTextureCoordinates) : token(2, "secTexCoord", VertexAttributeType::Secondary2DTextureCoordinates);
		}

		if ( has(EnableVertexColor) )
		{
			token(4, "color", VertexAttributeType::VertexColor);
		}

		return report + "\nTotal element count: " + std::to_string(total) + "\n";
	}

	// Adds a check against the real buffer to the report made from the flags. A mismatch is only
	// traced; the report is returned unchanged.
	std::string
	VertexBufferFormatManager::getVertexBufferObjectUsage (const Geometry::Interface & geometry, const VertexBufferFormat & format)
	{
		auto report = getVertexBufferObjectUsage(geometry.flags(), format);
		const auto * vertexBuffer = geometry.vertexBufferObject();

		if ( vertexBuffer == nullptr )
		{
			return report + "No vertex buffer (pulled vertices).\n";
		}

		// The total is read back from the report's last line. 21 is the length of the searched
		// label, and std::stoul stops at the line end after the digits, so changing that label
		// means changing both places and this number.
		const auto totalAt = report.rfind("Total element count: ");
		const auto total = std::stoul(report.substr(totalAt + 21));

		if ( vertexBuffer->vertexElementCount() != total )
		{
			TraceError{ClassId} << "Element count per vertex mismatch between VBO (" << vertexBuffer->vertexElementCount() << ") and the declaration from geometry flags (" << total << ") !";
		}

		return report;
	}
}
