/*
 * Reads the shared parts of a JSON mesh definition and fetches the geometry it names. A caller
 * reads the reference, checks its type with isHandledGeometryType(), then passes it to
 * requestGeometry(). The functions keep no state: results are returned, or added to the caller's
 * list for unknown keys.
 */
#include "MeshDefinition.hpp"

#include <cmath>

#include "Base/FastJSON.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Geometry/VertexResource.hpp"
#include "Resources/Container.hpp"

namespace Ovl::Graphics::Renderable::MeshDefinition
{
	namespace
	{
		template< typename geometry_t >
		std::shared_ptr< Geometry::Interface >
		fromContainer (Resources::AbstractServiceProvider & serviceProvider, const GeometryReference & reference)
		{
			auto * container = serviceProvider.container< geometry_t >();

			if ( container == nullptr )
			{
				return nullptr;
			}

			// The choice rests on hasName and not on an empty name, so a definition that gives an
			// empty string asks for that name, not for the default resource.
			return container->getResource(reference.hasName ? reference.name : std::string{Resources::Default}, true);
		}
	}

	GeometryReference
	readGeometryReference (const Json::Value & definition)
	{
		GeometryReference reference;

		// A type that does not validate leaves the default, IndexedVertexResource, in place.
		if ( auto type = Base::FastJSON::getValidatedStringValue(definition, "GeometryType", GeometryTypes) )
		{
			reference.type = std::move(*type);
		}

		if ( definition.isObject() && definition.isMember("GeometryName") && definition["GeometryName"].isString() )
		{
			reference.name = definition["GeometryName"].asString();
			reference.hasName = true;
		}

		return reference;
	}

	// Reading accepts five types but only these two pass here. Check before requestGeometry(),
	// which takes any type other than VertexResource as indexed.
	bool
	isHandledGeometryType (std::string_view type) noexcept
	{
		return type == "VertexResource" || type == "IndexedVertexResource";
	}

	std::shared_ptr< Geometry::Interface >
	requestGeometry (Resources::AbstractServiceProvider & serviceProvider, const GeometryReference & reference)
	{
		if ( reference.type == "VertexResource" )
		{
			return fromContainer< Geometry::VertexResource >(serviceProvider, reference);
		}

		return fromContainer< Geometry::IndexedVertexResource >(serviceProvider, reference);
	}

	std::optional< float >
	readUniformScale (const Json::Value & definition) noexcept
	{
		if ( !definition.isObject() || !definition.isMember("UniformScale") )
		{
			return std::nullopt;
		}

		const auto scale = Base::FastJSON::getValue< float >(definition, "UniformScale");

		// A scale of -2 gives 2, and a value that cannot be read as a float gives 1.
		return scale.has_value() ? std::abs(*scale) : 1.0F;
	}

	void
	appendUnknownKeys (const Json::Value & definition, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found)
	{
		Base::FastJSON::appendUnknownMembers(definition, DefinitionKeys, path, found);

		const auto * layers = Base::FastJSON::findMember(definition, "Layers");

		// The array test sits in the loop condition, so a missing or non-array "Layers" ends the
		// loop at once.
		for ( Json::ArrayIndex index = 0; layers != nullptr && layers->isArray() && index < layers->size(); ++index )
		{
			Base::FastJSON::appendUnknownMembers((*layers)[index], LayerKeys, Base::FastJSON::pointerTo(Base::FastJSON::pointerTo(path, "Layers"), std::to_string(index)), found);
		}
	}
}
