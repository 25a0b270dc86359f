/*
 * Turns a loaded SceneData description into live objects of a Scene. build() picks one of three
 * shapes: static entities with baked world frames when there is no parent, a tree of nodes under
 * the parent, or a flat set of meshes under it. The static and tree shapes share walkNodes, which
 * hands each visit what its parent produced: a world frame in one case, a Node in the other. The
 * indices of animated nodes must be collected before the tree is built, because they decide which
 * nodes get an object of their own, and clips are bound once those objects exist. Instance sets
 * are placed last, independently of the hierarchy.
 */
#include "SceneDataConsumer.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Animations/AnimationClipResource.hpp"
#include "Base/Math/ComposeFrames.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/NodeAnimation.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	using Base::Math::composeFrames;

	namespace
	{
		constexpr auto TracerTag{"SceneDataConsumer"};

		using Frame = Base::Math::CartesianFrame< float >;
		using Loaders::SceneData;
		using Loaders::NodeDescriptor;
		using Loaders::MeshDescriptor;

		/** @brief Whether every element of the frame's model matrix lies within the single-precision epsilon of the identity's. */
		[[nodiscard]]
		bool
		isIdentityFrame (const Frame & frame) noexcept
		{
			const auto matrix = frame.getModelMatrix();
			const auto identity = Frame{}.getModelMatrix();

			for ( size_t index = 0; index < 16; ++index )
			{
				// Written as a negated "<=" so that a NaN element, which fails every comparison,
				// makes the frame count as not identity.
				if ( !(std::abs(matrix[index] - identity[index]) <= std::numeric_limits< float >::epsilon()) )
				{
					return false;
				}
			}

			return true;
		}

		/** @brief The node's mesh when it is set, in range and has a renderable; null otherwise. */
		[[nodiscard]]
		const MeshDescriptor *
		usableMesh (const SceneData & sceneData, const NodeDescriptor & node) noexcept
		{
			if ( !node.meshIndex.has_value() || *node.meshIndex >= sceneData.meshes.size() )
			{
				return nullptr;
			}

			// The returned pointer refers into sceneData.meshes, so it holds only while that
			// vector is left unchanged.
			const auto & mesh = sceneData.meshes[*node.meshIndex];

			return mesh.renderable != nullptr ? &mesh : nullptr;
		}

		/** @brief Puts the mesh's visual, base name + "/Visual", on the entity; a refused link drops it. */
		void
		attachVisual (const std::string & baseName, const MeshDescriptor & mesh, AbstractEntity & entity)
		{
			entity.componentBuilder< Component::Visual >(baseName + "/Visual").build(mesh.renderable, mesh.lighting);
		}

		/** @brief The relative luminance of a light colour (Rec. 709 weights). */
		[[nodiscard]]
		float
		luminance (const Base::PixelFactory::Color< float > & color) noexcept
		{
			return 0.2126F * color.red() + 0.7152F * color.green() + 0.0722F * color.blue();
		}

		/**
		 * @brief Walks a hierarchy from a root, depth first with the children in their declared order, each node once
		 * per build (visited is shared by the roots): an index out of range is dropped silently, a node reached again is
		 * dropped with a warning. The visit returns the payload of the node's children, or nothing to drop them (they
		 * are pushed in reverse so the first child comes first).
		 */
		template< typename payload_t, typename visit_t >
		void
		walkNodes (const SceneData & sceneData, std::vector< uint8_t > & visited, size_t rootIndex, payload_t rootPayload, visit_t visit)
		{
			// An explicit stack replaces recursion, so a deep hierarchy does not consume the call
			// stack. For root 0 with children 1 and 2, and 3 under 1, the visits run 0, 1, 3, 2.
			std::vector< std::pair< size_t, payload_t > > stack;
			stack.emplace_back(rootIndex, std::move(rootPayload));

			while ( !stack.empty() )
			{
				// The entry is moved into locals before pop_back() destroys it; the pushes below
				// may also reallocate the stack.
				auto [index, payload] = std::move(stack.back());
				stack.pop_back();

				if ( index >= sceneData.nodes.size() )
				{
					continue;
				}

				if ( visited[index] != 0 )
				{
					TraceWarning{TracerTag} << "The scene node #" << index << " is reached twice (a cycle or a shared child): skipped.";

					continue;
				}

				// Marked before the visit, so a node whose visit returns nothing still counts as
				// reached. Its children are not marked and can still be built through another
				// parent.
				visited[index] = 1;

				const auto & node = sceneData.nodes[index];
				std::optional< payload_t > childPayload = visit(index, node, payload);

				if ( !childPayload.has_value() )
				{
					continue;
				}

				for ( auto child = node.children.rbegin(); child != node.children.rend(); ++child )
				{
					// Each child receives its own copy of the payload, so siblings start from the
					// same parent state.
					stack.emplace_back(*child, *childPayload);
				}
			}
		}
	}

	// Returns true when there is nothing to build, and false once a child node could not be
	// created. A failure does not stop the other roots or the instance sets, and nothing already
	// created is removed.
	bool
	SceneDataConsumer::build (const SceneData & sceneData, Scene & scene, const std::shared_ptr< Node > & parent)
	{
		const Frame importFrame{};

		if ( sceneData.rootNodes.empty() )
		{
			if ( sceneData.instanceSets.empty() )
			{
				TraceWarning{TracerTag} << "SceneData has no root node and no instance set, nothing to build.";
			}
			else
			{
				this->buildInstanceSets(sceneData, scene, importFrame);
			}

			return true;
		}

		// Must precede the walks: processNodeAsNode reads animatedNodes to decide which nodes
		// cannot be merged into their parent. It also clears the targets left by a previous build.
		this->collectAnimatedNodeIndices(sceneData);
		buildFailed = false;

		/* A node listed under two roots, or twice as a root, is built once. */
		std::vector< uint8_t > visited(sceneData.nodes.size(), 0);

		if ( parent == nullptr )
		{
			for ( const auto root : sceneData.rootNodes )
			{
				this->processNodeAsStatic(sceneData, scene, visited, root, importFrame);
			}

			if ( !sceneData.nodeAnimations.empty() )
			{
				TraceWarning{TracerTag} << "The asset carries node animations, which STATIC mode cannot play: a static entity bakes its world frame at build time. Pass a parent node to keep them.";
			}
		}
		else if ( flattenHierarchy )
		{
			// The flat build records no animated target, so when the asset has clips the next call
			// ends in its "nothing to drive" warning and creates no component.
			this->buildFlat(sceneData, scene, parent);
			this->attachNodeAnimations(sceneData, parent);
		}
		else
		{
			for ( const auto root : sceneData.rootNodes )
			{
				this->processNodeAsNode(sceneData, scene, visited, root, parent);
			}

			this->attachNodeAnimations(sceneData, parent);
		}

		/* Instance sets live in the scene's world, never under the parent. */
		this->buildInstanceSets(sceneData, scene, importFrame);

		if ( buildFailed )
		{
			TraceError{TracerTag} << "Some nodes of the asset could not be created (see above: a duplicate name, or a hierarchy deeper than Node::MaxDepth): the build failed.";

			return false;
		}

		return true;
	}

	// Gathers the node indices that the clips' channels drive. Here targetJoint is read as an
	// index into sceneData.nodes; negative and out-of-range targets are ignored, as are null
	// clips.
	void
	SceneDataConsumer::collectAnimatedNodeIndices (const SceneData & sceneData)
	{
		animatedNodes.clear();
		animatedTargets.clear();

		for ( const auto & clip : sceneData.nodeAnimations )
		{
			if ( clip == nullptr )
			{
				continue;
			}

			for ( const auto & channel : clip->clip().channels )
			{
				const int32_t target = channel.targetJoint;

				if ( target >= 0 && static_cast< size_t >(target) < sceneData.nodes.size() )
				{
					animatedNodes.insert(static_cast< size_t >(target));
				}
			}
		}
	}

	// The payload is the accumulated world frame: each node composes its own frame onto its
	// parent's and passes the result down, since static entities have no parent to inherit from.
	void
	SceneDataConsumer::processNodeAsStatic (const SceneData & sceneData, Scene & scene, std::vector< uint8_t > & visited, size_t rootIndex, const Frame & importFrame)
	{
		walkNodes(sceneData, visited, rootIndex, importFrame, [&] (size_t index, const NodeDescriptor & node, const Frame & parentFrame) -> std::optional< Frame > {
			const auto worldFrame = composeFrames(parentFrame, node.frame);
			const auto * mesh = usableMesh(sceneData, node);

			if ( mesh == nullptr && !(createLights && node.lightIndex.has_value()) )
			{
				// A node with nothing to show creates no entity, but its frame still has to reach
				// its children.
				return worldFrame;
			}

			auto name = node.name;

			// Names must be unique among static entities. If "Lamp" is taken, node 7 tries
			// "Lamp-7", then "Lamp-7-1", "Lamp-7-2" and so on; each copy number is appended to the
			// saved "Lamp-7", so suffixes do not pile up.
			if ( scene.findStaticEntity(name) != nullptr )
			{
				name += "-" + std::to_string(index);

				/* Taken again (the same asset built once more into the scene): a copy number, the first one free. */
				const auto indexed = name;

				for ( size_t copy = 1; scene.findStaticEntity(name) != nullptr; ++copy )
				{
					name = indexed + "-" + std::to_string(copy);
				}
			}

			/* A name taken meanwhile: the scene says why; the children are still placed. */
			const auto entity = scene.createStaticEntity(name, worldFrame);

			if ( entity != nullptr )
			{
				if ( mesh != nullptr )
				{
					attachVisual(name, *mesh, *entity);
				}

				this->attachLight(sceneData, node, *entity);
			}

			return worldFrame;
		});
	}

	// The payload is the Node under which children are created. Returning parentNode merges a node
	// into its parent, returning the new child descends into it, and returning nothing drops the
	// whole subtree.
	void
	SceneDataConsumer::processNodeAsNode (const SceneData & sceneData, Scene & scene, std::vector< uint8_t > & visited, size_t rootIndex, const std::shared_ptr< Node > & parent)
	{
		walkNodes(sceneData, visited, rootIndex, parent, [&] (size_t index, const NodeDescriptor & node, const std::shared_ptr< Node > & parentNode) -> std::optional< std::shared_ptr< Node > > {
			// Tests only that an index is set, unlike usableMesh, which also requires the index to
			// be in range and the mesh to have a renderable.
			const bool hasMesh = node.meshIndex.has_value();

			/* Skeleton joints are the skin's, not nodes of the scene. */
			if ( !hasMesh && sceneData.jointNodes.contains(index) )
			{
				return std::nullopt;
			}

			const bool identity = isIdentityFrame(node.frame);
			const bool hasLight = createLights && node.lightIndex.has_value();
			const bool animated = animatedNodes.contains(index);

			// A node needs its own object if a clip moves it, if it carries a light, or if its
			// frame displaces its content. Otherwise it is a candidate for merging.
			if ( !animated && !hasLight && identity )
			{
				if ( !hasMesh )
				{
					return parentNode;
				}

				/* A mesh at the identity frame joins an empty parent instead of making a node of its own. */
				if ( parentNode->componentCount() == 0 )
				{
					if ( const auto * mesh = usableMesh(sceneData, node); mesh != nullptr )
					{
						attachVisual(node.name, *mesh, *parentNode);
					}

					return parentNode;
				}
			}

			auto child = parentNode->createChild(node.name, node.frame, scene.lifetimeMS());

			// Without this node its descendants have nothing to hang from, so they are dropped,
			// while siblings already on the stack are still built.
			if ( child == nullptr )
			{
				buildFailed = true;

				return std::nullopt;
			}

			if ( animated )
			{
				// Kept for attachNodeAnimations, which binds each built node under its index.
				animatedTargets[index] = child;
			}

			if ( const auto * mesh = usableMesh(sceneData, node); mesh != nullptr )
			{
				attachVisual(node.name, *mesh, *child);
			}

			this->attachLight(sceneData, node, *child);

			return child;
		});
	}

	// Goes through the node array in storage order, ignoring roots and children, so each node is
	// met once and no visited table is needed. Lights are not created in this mode.
	void
	SceneDataConsumer::buildFlat (const SceneData & sceneData, Scene & scene, const std::shared_ptr< Node > & parent)
	{
		bool parentTaken = false;

		for ( const auto & node : sceneData.nodes )
		{
			const auto * mesh = usableMesh(sceneData, node);

			if ( mesh == nullptr )
			{
				continue;
			}

			// The first usable mesh goes straight onto the parent, whatever components it already
			// has; later ones each get a child.
			if ( !parentTaken )
			{
				parentTaken = true;
				attachVisual(node.name, *mesh, *parent);

				continue;
			}

			/* The node's own frame is not used: a flat placement keeps the meshes where their vertices are. */
			const auto child = parent->createChild(node.name, Frame{}, scene.lifetimeMS());

			if ( child == nullptr )
			{
				buildFailed = true;

				// No other mesh depends on this child, so the loop carries on and build() reports
				// the failure at the end.
				continue;
			}

			attachVisual(node.name, *mesh, *child);
		}
	}

	void
	SceneDataConsumer::attachNodeAnimations (const SceneData & sceneData, const std::shared_ptr< Node > & parent)
	{
		if ( sceneData.nodeAnimations.empty() || parent == nullptr )
		{
			return;
		}

		if ( animatedTargets.empty() )
		{
			TraceWarning{TracerTag} << "The asset declares node animations but not one of their target nodes was built: nothing to drive.";

			return;
		}

		// One component on the parent drives the animated nodes for all the clips.
		const auto animation = parent->componentBuilder< Component::NodeAnimation >(parent->name() + "/NodeAnimation").build();

		if ( animation == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the node animation component !";

			return;
		}

		for ( const auto & [index, node] : animatedTargets )
		{
			// Bound under the same number the channels carry in targetJoint. The cast loses
			// nothing, because each index came from a non-negative int32_t.
			animation->bindTarget(static_cast< int32_t >(index), node);
		}

		for ( const auto & clip : sceneData.nodeAnimations )
		{
			animation->addClip(clip);
		}

		TraceInfo{TracerTag} << sceneData.nodeAnimations.size() << " node animation clip(s) attached, driving " << animatedTargets.size() << " node(s).";
	}

	void
	SceneDataConsumer::attachLight (const SceneData & sceneData, const NodeDescriptor & node, AbstractEntity & entity) const
	{
		if ( !createLights || !node.lightIndex.has_value() || *node.lightIndex >= sceneData.lights.size() )
		{
			return;
		}

		const auto & light = sceneData.lights[*node.lightIndex];
		const auto componentName = node.name + "/Light";

		// The negated ">" turns away negative and NaN intensities as well as zero.
		if ( !(light.intensity > 0.0F) )
		{
			TraceWarning{TracerTag} << "The asset light '" << node.name << "' declares no intensity (0): not instantiated.";

			return;
		}

		/* Photometric values (candela, lux) weighted by how bright the colour looks. */
		const auto intensity = luminance(light.color) * light.intensity;
		// Without a declared range, the radius is the distance at which inverse-square falloff
		// brings the unweighted intensity down to 1: for 100, sqrt(100) = 10. The directional case
		// does not use it.
		const auto radius = light.range > 0.0F ? light.range : std::sqrt(light.intensity);

		switch ( light.type )
		{
			case Loaders::LightType::Spot :
				entity.componentBuilder< Component::SpotLight >(componentName)
					.setup([&light, intensity, radius] (Component::SpotLight & spot) {
						spot.setColor(light.color);
						spot.setIntensity(intensity);
						spot.setConeAngles(light.innerConeAngle, light.outerConeAngle);
						spot.setRadius(radius);
					})
					.build();
				break;

			case Loaders::LightType::Point :
				entity.componentBuilder< Component::PointLight >(componentName)
					.setup([&light, intensity, radius] (Component::PointLight & point) {
						point.setColor(light.color);
						point.setIntensity(intensity);
						point.setRadius(radius);
					})
					.build();
				break;

			case Loaders::LightType::Directional :
			{
				const auto directional = shadowOptions.build(entity, componentName, [&light, intensity] (Component::DirectionalLight & sun) {
					// The direction comes from the entity's orientation, so the frame given to the
					// node or static entity is what aims the light.
					sun.setDirectionFromOrientation(true);
					sun.setColor(light.color);
					sun.setIlluminance(intensity);
				});

				if ( directional == nullptr )
				{
					TraceError{TracerTag} << "Unable to create the directional light '" << componentName << "' (entity full) !";

					break;
				}

				const auto travel = entity.getWorldCoordinates().forwardVector();

				TraceInfo{TracerTag} << "Asset directional light '" << componentName << "': " << intensity << " lux, travelling (" << travel[0] << ", " << travel[1] << ", " << travel[2] << ")" << (shadowOptions.resolution != 0 ? ", shadow-mapped." : ", no shadow map.");
				break;
			}

			// These types add no component, and the entity stays as it is.
			case Loaders::LightType::Environment :
			default:
				break;
		}
	}

	// Returns the number of cells created over all sets. Sets that are empty or have no usable
	// mesh are skipped without a warning.
	size_t
	SceneDataConsumer::buildInstanceSets (const SceneData & sceneData, Scene & scene, const Frame & importFrame) const
	{
		if ( sceneData.instanceSets.empty() )
		{
			return 0;
		}

		// A working copy, because the method is const and the lighting changes with each set's
		// mesh; the other options stay as configured.
		auto options = clusterOptions;
		size_t cells = 0;
		size_t builtInstances = 0;

		for ( const auto & set : sceneData.instanceSets )
		{
			if ( set.instances.empty() || set.meshIndex >= sceneData.meshes.size() || sceneData.meshes[set.meshIndex].renderable == nullptr )
			{
				continue;
			}

			const auto & mesh = sceneData.meshes[set.meshIndex];
			std::vector< Frame > worldFrames;
			worldFrames.reserve(set.instances.size());

			for ( const auto & instance : set.instances )
			{
				// Instance frames are composed with the import frame alone; no node's frame takes
				// part.
				worldFrames.push_back(composeFrames(importFrame, instance));
			}

			options.lighting = mesh.lighting;

			const auto created = buildInstanceClusters(scene, set.name, mesh.renderable, worldFrames, options);

			if ( created == 0 )
			{
				TraceWarning{TracerTag} << "Instance set '" << set.name << "' produced no cell out of " << set.instances.size() << " instances.";

				continue;
			}

			cells += created;
			builtInstances += set.instances.size();
		}

		// The set count is the number declared, including skipped ones, whereas the instance and
		// cell totals cover only sets that produced cells.
		TraceInfo{TracerTag} << sceneData.instanceSets.size() << " instance sets built: " << builtInstances << " instances over " << cells << " cells, targeting " << clusterOptions.targetInstancesPerCell << " instances each, drawn to " << clusterOptions.drawDistance << ", shadows to " << clusterOptions.shadowDistance << ".";

		return cells;
	}
}
