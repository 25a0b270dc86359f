#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "Base/FastJSON.hpp"
#include "Graphics/RasterizationOptions.hpp"

namespace Ovl::Resources
{
	class AbstractServiceProvider;
}

namespace Ovl::Graphics
{
	namespace Geometry
	{
		class Interface;
	}

	namespace Material
	{
		class Interface;
	}
}

/* The parts of a mesh definition both mesh renderables read: the geometry reference, the layers and the mesh scale. */
namespace Ovl::Graphics::Renderable::MeshDefinition
{
	/** @brief The geometry containers a definition may name in "GeometryType". */
	inline constexpr std::array< std::string_view, 5 > GeometryTypes{"VertexResource", "IndexedVertexResource", "RawVertexResource", "RawIndexedVertexResource", "VertexGridResource"};

	/** @brief The geometry reference of a definition: its validated type (IndexedVertexResource by default) and name. */
	struct GeometryReference
	{
		std::string type{"IndexedVertexResource"};
		/** @brief Empty when "GeometryName" is absent or not a string. */
		std::string name;
		bool hasName{false};
	};

	[[nodiscard]]
	GeometryReference readGeometryReference (const Json::Value & definition);

	/** @brief Whether the type is one the meshes take a geometry from (VertexResource or IndexedVertexResource). */
	[[nodiscard]]
	bool isHandledGeometryType (std::string_view type) noexcept;

	/**
	 * @brief The named geometry of a handled type, loaded in the background when needed; the container's default
	 * resource without a name. Null when the container is missing.
	 */
	[[nodiscard]]
	std::shared_ptr< Geometry::Interface > requestGeometry (Resources::AbstractServiceProvider & serviceProvider, const GeometryReference & reference);

	/** @brief The "UniformScale" of a definition: absent gives nothing, a number its absolute value, anything else 1. */
	[[nodiscard]]
	std::optional< float > readUniformScale (const Json::Value & definition) noexcept;

	/** @brief The keys of a mesh definition, and of each of its "Layers". */
	inline constexpr std::string_view DefinitionKeys[]{"GeometryType", "GeometryName", "UniformScale", "Layers", "MaterialType", "MaterialName", "EnableDoubleSidedFace", "DrawingMode"};
	inline constexpr std::string_view LayerKeys[]{"MaterialType", "MaterialName", "EnableDoubleSidedFace", "DrawingMode"};

	/** @brief Each key of a mesh definition (its layers' too) that no mesh reads, with the key it is close to. Any thread. */
	void appendUnknownKeys (const Json::Value & definition, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found);
}
