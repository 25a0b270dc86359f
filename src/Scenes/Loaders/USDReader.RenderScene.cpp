/*
 * Turns a composed stage into flat render data by walking its prims with explicit stacks. A
 * conversion runs two walks: the first collects the materials, the second builds the node tree and
 * fills the mesh and light lists on the way, so the path-to-material map is complete before a mesh
 * looks up its binding. Nodes refer to meshes and lights by index, meshes to materials, materials
 * to textures, and textures to images. Matrices follow the row-vector convention: a point is
 * multiplied from the left, the translation sits in the last row, and a child's matrix comes
 * before its parent's in a product. Content that cannot be read is left out and, for transforms,
 * faces and texture coordinate indices, noted in the warnings.
 */
#include "USDReader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Ovl::Scenes::Loaders::USD::Reader
{
	namespace
	{
		/** @brief The default value of an attribute when authored and not blocked; null otherwise. */
		const Value *
		valueOf (const PrimSpec & prim, std::string_view name) noexcept
		{
			const auto * property = prim.property(name);

			if ( property == nullptr || property->blocked || !property->value )
			{
				return nullptr;
			}

			// The pointer leads into the prim's own storage, so it holds only while the stage
			// stays unchanged.
			return &*property->value;
		}

		/** @brief The first scalar of a numeric attribute. */
		std::optional< double >
		number (const PrimSpec & prim, std::string_view name) noexcept
		{
			const auto * value = valueOf(prim, name);

			if ( value == nullptr )
			{
				return std::nullopt;
			}

			// Reals win over integers, and an array answers with its first element. An attribute
			// holding only texts counts as having no number.
			if ( !value->reals.empty() )
			{
				return value->reals.front();
			}

			if ( !value->integers.empty() )
			{
				return static_cast< double >(value->integers.front());
			}

			return std::nullopt;
		}

		// The first string of an attribute. Nothing comes back when it is unauthored, blocked or
		// holds no text, so callers choose their own fallback with value_or.
		std::optional< std::string >
		text (const PrimSpec & prim, std::string_view name)
		{
			const auto * value = valueOf(prim, name);

			if ( value == nullptr || value->texts.empty() )
			{
				return std::nullopt;
			}

			return value->texts.front();
		}

		/** @brief The reals of an attribute in groups of `components`; empty for another layout. */
		template< size_t components_t >
		std::vector< std::array< float, components_t > >
		tuples (const Value * value)
		{
			std::vector< std::array< float, components_t > > result;

			if ( value == nullptr || value->type.components != components_t || value->reals.empty() )
			{
				return result;
			}

			// The division rounds down, so an incomplete last group is dropped: 7 reals in groups
			// of 3 give 2 tuples.
			result.resize(value->reals.size() / components_t);

			for ( size_t index = 0; index < result.size(); ++index )
			{
				for ( size_t component = 0; component < components_t; ++component )
				{
					result[index][component] = static_cast< float >(value->reals[index * components_t + component]);
				}
			}

			return result;
		}

		/** @brief An integer list as 32-bit indices; a value outside their range names no vertex (the largest index). */
		std::vector< uint32_t >
		indices (const Value * value)
		{
			std::vector< uint32_t > result;

			if ( value == nullptr )
			{
				return result;
			}

			result.reserve(value->integers.size());

			for ( const auto integer : value->integers )
			{
				// For example, −1 becomes 4294967295. The list keeps its length, so the corners
				// after a bad entry still line up with the face counts.
				result.push_back(integer < 0 || integer > std::numeric_limits< uint32_t >::max() ? std::numeric_limits< uint32_t >::max() : static_cast< uint32_t >(integer));
			}

			return result;
		}

		// A turn about one axis (0 = X, 1 = Y, 2 = Z), with the other two taken in cyclic order so
		// that one formula serves all three. For axis 2 at 90 degrees, a is 0 and b is 1, so
		// matrix[0][1] becomes 1 and the point (1, 0, 0) lands on (0, 1, 0).
		Matrix4d
		rotation (size_t axis, double degrees) noexcept
		{
			const auto radians = degrees * std::numbers::pi / 180.0;
			const auto c = std::cos(radians);
			const auto s = std::sin(radians);
			auto matrix = IdentityMatrix;
			const auto a = (axis + 1) % 3;
			const auto b = (axis + 2) % 3;
			/* Row vectors: the a axis turns toward b. */
			matrix[a][a] = c;
			matrix[a][b] = s;
			matrix[b][a] = -s;
			matrix[b][b] = c;

			return matrix;
		}

		/** @brief The general inverse (cofactors); the identity for a singular matrix. */
		Matrix4d
		inverse (const Matrix4d & m) noexcept
		{
			// Both arrays are row-major copies: element [row][column] sits at row * 4 + column.
			// inv first receives the transposed cofactors and is divided by the determinant at the
			// end.
			std::array< double, 16 > a{};
			std::array< double, 16 > inv{};

			for ( size_t index = 0; index < 16; ++index )
			{
				a[index] = m[index / 4][index % 4];
			}

			inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
			inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
			inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
			inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
			inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
			inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
			inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
			inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
			inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
			inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
			inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
			inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
			inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
			inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
			inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
			inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

			// The determinant is the first row of the matrix times the first column of the
			// cofactors just computed. For a scale of (2, 1, 1) it is 2 and inv[0] is 1, so the
			// first element of the inverse becomes 0.5.
			const auto det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];

			// A scale with a zero component ends here. Answering the identity keeps infinities and
			// NaN from the division out of each matrix built on this one.
			if ( det == 0.0 || !std::isfinite(det) )
			{
				return IdentityMatrix;
			}

			Matrix4d result{};

			for ( size_t index = 0; index < 16; ++index )
			{
				result[index / 4][index % 4] = inv[index] / det;
			}

			return result;
		}

		/** @brief The matrix of one transform operation; false when its value cannot be read. */
		bool
		operationMatrix (std::string_view kind, const Value & value, Matrix4d & matrix) noexcept
		{
			const auto & reals = value.reals;
			// Operations below write only the elements they change, so the matrix has to start as
			// the identity. After a false return its content is not meant to be used.
			matrix = IdentityMatrix;

			if ( kind == "transform" )
			{
				if ( reals.size() != 16 )
				{
					return false;
				}

				for ( size_t index = 0; index < 16; ++index )
				{
					matrix[index / 4][index % 4] = reals[index];
				}

				return true;
			}

			if ( kind == "orient" )
			{
				if ( reals.size() != 4 )
				{
					return false;
				}

				// The real part is read last: the four numbers are x, y, z, w.
				auto [x, y, z, w] = std::array< double, 4 >{reals[0], reals[1], reals[2], reals[3]};
				const auto length = std::sqrt(x * x + y * y + z * z + w * w);

				if ( length == 0.0 || !std::isfinite(length) )
				{
					return false;
				}

				// The matrix formula below holds for unit quaternions only. For instance (0, 0, 2,
				// 2) has length √8 and becomes about (0, 0, 0.707, 0.707), a quarter turn about Z
				// whose first row is (0, 1, 0).
				x /= length;
				y /= length;
				z /= length;
				w /= length;
				/* The transpose of the column-vector rotation: rows are the images of the axes. */
				matrix[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0};
				matrix[1] = {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0};
				matrix[2] = {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0};

				return true;
			}

			if ( kind == "rotateX" || kind == "rotateY" || kind == "rotateZ" )
			{
				if ( reals.size() != 1 )
				{
					return false;
				}

				// The last letter gives the axis number: 'X' − 'X' is 0, 'Z' − 'X' is 2.
				matrix = rotation(static_cast< size_t >(kind.back() - 'X'), reals[0]);

				return true;
			}

			// What remains (translate, scale and the three-axis rotations) takes exactly three
			// numbers, so one check covers the indexing in all of them.
			if ( reals.size() != 3 )
			{
				return false;
			}

			if ( kind == "translate" )
			{
				matrix[3] = {reals[0], reals[1], reals[2], 1};

				return true;
			}

			if ( kind == "scale" )
			{
				matrix[0][0] = reals[0];
				matrix[1][1] = reals[1];
				matrix[2][2] = reals[2];

				return true;
			}

			/* rotateXYZ and its five siblings: the first named axis turns first. */
			if ( kind.size() == 9 && kind.starts_with("rotate") )
			{
				for ( size_t step = 0; step < 3; ++step )
				{
					const auto axis = kind[6 + step] - 'X';

					if ( axis < 0 || axis > 2 )
					{
						return false;
					}

					// The angle is picked by axis, not by step: the value always lists X, Y, Z.
					// With rotateZYX and (10, 20, 30), the first step turns about Z by 30, the
					// next about Y by 20 and the last about X by 10. Multiplying on the right
					// makes the later steps act later on a row vector.
					matrix = multiply(matrix, rotation(static_cast< size_t >(axis), reals[static_cast< size_t >(axis)]));
				}

				return true;
			}

			return false;
		}

		/** @brief Whether a prim takes part in the render scene: defined, active, not a class. */
		[[nodiscard]]
		bool
		isRendered (const PrimSpec & prim) noexcept
		{
			// buildTree counts nodes and fills them with this same test; the two uses must agree
			// or its slots would no longer match the prims.
			return prim.specifier == Specifier::Def && prim.active;
		}

		/**
		 * @brief Builds a tree of nodes over the rendered prims, depth first, with an explicit stack: visit(prim, path,
		 * parent world matrix, node) fills the node and answers its world matrix. A node's children are sized once,
		 * before any pointer into them is kept.
		 */
		template< typename node_t, typename visit_t >
		void
		buildTree (const std::vector< PrimSpec > & roots, std::vector< node_t > & nodes, visit_t visit)
		{
			// One prim still to visit, with the node reserved for it. The node pointer stays good
			// because the vector holding it was given its final size before the pointer was taken.
			struct Pending
			{
				const PrimSpec * prim;
				node_t * node;
				std::string path;
				Matrix4d parentWorld;
			};

			// Sizes one sibling list and queues its rendered prims. A skipped prim is never
			// queued, so its whole subtree stays out of the tree.
			const auto place = [] (const std::vector< PrimSpec > & prims, std::vector< node_t > & into, const std::string & parent, const Matrix4d & world, std::vector< Pending > & stack) {
				into.resize(static_cast< size_t >(std::count_if(prims.begin(), prims.end(), isRendered)));
				// Slots are handed out from the back while the prims are walked in reverse, so
				// that the first sibling is on top of the stack and nodes keep the order of the
				// prims. With A and C rendered and B a class between them, C takes slot 1, A takes
				// slot 0, and A is visited first.
				size_t slot = into.size();

				for ( auto prim = prims.rbegin(); prim != prims.rend(); ++prim )
				{
					if ( isRendered(*prim) )
					{
						stack.push_back({&*prim, &into[--slot], parent + "/" + prim->name, world});
					}
				}
			};

			std::vector< Pending > stack;
			place(roots, nodes, {}, IdentityMatrix, stack);

			while ( !stack.empty() )
			{
				// The entry is moved out before the pop because placing its children pushes onto
				// the same stack, which may reallocate it.
				auto pending = std::move(stack.back());
				stack.pop_back();
				// The visit must come before the children are queued: the matrix it answers is the
				// parent world they start from.
				const auto world = visit(*pending.prim, pending.path, pending.parentWorld, *pending.node);
				place(pending.prim->children, pending.node->children, pending.path, world, stack);
			}
		}

		/** @brief The world matrix of a prim below a parent, a transform it cannot read reported in warnings. */
		Matrix4d
		worldOf (const PrimSpec & prim, const std::string & path, const Matrix4d & parentWorld, Matrix4d & local, std::string & warnings)
		{
			bool resets = false;
			std::string error;

			if ( !localTransform(prim, local, resets, error) )
			{
				warnings += "the transform of '" + path + "' is not read (" + error + ")\n";
			}

			// A prim that resets the transform stack ignores its ancestors. Otherwise the local
			// matrix goes first, then the parent's. After an unreadable operation, local still
			// holds the operations that could be read.
			return resets ? local : multiply(local, parentWorld);
		}

		using LightKind = RenderLight::Kind;

		// Ties a prim type name to a light kind; a type name absent from the table below makes no
		// light.
		struct LightType
		{
			std::string_view typeName;
			LightKind kind;
		};

		constexpr LightType LightTypes[]{
			{"SphereLight", LightKind::Sphere}, {"DiskLight", LightKind::Disk}, {"CylinderLight", LightKind::Cylinder}, {"RectLight", LightKind::Rect},
			{"DistantLight", LightKind::Distant}, {"DomeLight", LightKind::Dome}, {"PortalLight", LightKind::Portal}, {"GeometryLight", LightKind::Geometry}};

		/** @brief The conversion of one stage: materials first (meshes refer to them), then the tree, meshes and lights. */
		class Converter final
		{
			public:

				// Keeps references to the stage, the scene and the warnings, so all three must
				// outlive the converter. The scene is expected to be empty, since run appends to
				// its lists.
				Converter (const Stage & stage, RenderScene & scene, std::string & warnings) noexcept
					: m_stage{stage}, m_scene{scene}, m_warnings{warnings}
				{
				}

				// Runs once per converter. Materials are gathered in a separate first walk because
				// a mesh may be bound to a material that comes later in the stage.
				void
				run ()
				{
					std::vector< std::pair< const PrimSpec *, std::string > > stack;

					for ( auto prim = m_stage.rootPrims.rbegin(); prim != m_stage.rootPrims.rend(); ++prim )
					{
						stack.emplace_back(&*prim, "/" + prim->name);
					}

					while ( !stack.empty() )
					{
						const auto [prim, path] = std::move(stack.back());
						stack.pop_back();

						// This walk is wider than the node tree: it also goes through prims that
						// are mere overs, so a material below one can still be bound. Classes and
						// inactive defined prims are left out with everything beneath them.
						if ( !isRendered(*prim) && prim->specifier != Specifier::Over )
						{
							continue;
						}

						if ( prim->typeName == "Material" )
						{
							this->material(*prim, path);
						}

						// Children are pushed in reverse so they are popped in stage order, which
						// makes the material indices follow that order.
						for ( auto child = prim->children.rbegin(); child != prim->children.rend(); ++child )
						{
							stack.emplace_back(&*child, path + "/" + child->name);
						}
					}

					std::vector< std::string > bindings;
					buildTree(m_stage.rootPrims, m_scene.nodes, [this] (const PrimSpec & prim, const std::string & path, const Matrix4d & parentWorld, RenderNode & node) {
						node.primName = prim.name;
						node.absolutePath = path;
						node.globalMatrix = worldOf(prim, path, parentWorld, node.localMatrix, m_warnings);

						if ( prim.typeName == "Mesh" )
						{
							// The node becomes a mesh node only with a valid index; id is then its
							// position in the scene's mesh list.
							if ( auto id = this->mesh(prim, path); id >= 0 )
							{
								node.kind = RenderNode::Kind::Mesh;
								node.id = id;
							}
						}
						else if ( const auto * light = std::find_if(std::begin(LightTypes), std::end(LightTypes), [&prim] (const LightType & type) { return type.typeName == prim.typeName; }); light != std::end(LightTypes) )
						{
							node.kind = RenderNode::Kind::Light;
							node.id = this->light(prim, path, light->kind);
						}

						return node.globalMatrix;
					});
				}

			private:

				/** @brief The material bound to a prim or its nearest ancestor ("material:binding"); -1 for none. */
				int32_t
				boundMaterial (const std::string & path) const
				{
					// The path loses one component per turn: "/World/Chair/Seat", "/World/Chair",
					// "/World", then empty, which ends the loop. It must begin with a slash, as
					// the paths made by buildTree do.
					auto at = path;

					while ( !at.empty() )
					{
						if ( const auto * prim = m_stage.find(at) )
						{
							if ( const auto * binding = prim->property("material:binding"); binding != nullptr && !binding->targets.empty() )
							{
								const auto found = m_materialIds.find(binding->targets.front());

								// The nearest authored binding decides. When its target is no
								// collected material the answer is −1, and ancestors are not
								// asked.
								return found != m_materialIds.end() ? found->second : -1;
							}
						}

						at.resize(at.rfind('/'));
					}

					return -1;
				}

				/** @brief The shader prim a connection target names ("/Mat/Shader.outputs:rgb"). */
				const PrimSpec *
				connectedShader (const Property * input, const std::string & idWanted) const
				{
					if ( input == nullptr || input->targets.empty() )
					{
						return nullptr;
					}

					const auto & target = input->targets.front();
					// Cutting at the last dot turns the attribute path into the prim path:
					// "/Mat/Tex.outputs:rgb" becomes "/Mat/Tex". Only the first target is
					// followed.
					const auto * shader = m_stage.find(target.substr(0, target.rfind('.')));

					if ( shader == nullptr || text(*shader, "info:id").value_or("") != idWanted )
					{
						return nullptr;
					}

					return shader;
				}

				/** @brief The texture of a UsdUVTexture shader, made once per shader; -1 when it names no file. */
				int32_t
				texture (const PrimSpec & shader, const std::string & path)
				{
					if ( const auto found = m_textureIds.find(path); found != m_textureIds.end() )
					{
						return found->second;
					}

					const auto file = text(shader, "inputs:file");

					if ( !file || file->empty() )
					{
						return -1;
					}

					// Images are shared by file name, textures are not: two shaders naming the
					// same file give two textures that point at one image.
					auto image = std::find_if(m_scene.images.begin(), m_scene.images.end(), [&file] (const RenderImage & entry) { return entry.assetIdentifier == *file; });

					if ( image == m_scene.images.end() )
					{
						m_scene.images.push_back({*file});
						// The push may have moved the list, so the iterator is taken anew before
						// the index is computed from it.
						image = m_scene.images.end() - 1;
					}

					const auto id = static_cast< int32_t >(m_scene.textures.size());
					m_scene.textures.push_back({static_cast< int32_t >(image - m_scene.images.begin())});
					m_textureIds.emplace(path, id);

					return id;
				}

				// Fills one surface input. A connected texture and an authored constant are both
				// recorded when both are present; an input that is not authored leaves the slot at
				// its defaults.
				void
				input (const PrimSpec & surface, std::string_view name, ShaderInput & slot)
				{
					const auto * property = surface.property(name);

					if ( property == nullptr )
					{
						return;
					}

					if ( const auto * textureShader = this->connectedShader(property, "UsdUVTexture") )
					{
						const auto & target = property->targets.front();
						slot.textureId = this->texture(*textureShader, target.substr(0, target.rfind('.')));
					}

					if ( property->value && !property->blocked )
					{
						const auto & reals = property->value->reals;

						// At most three components are copied. A single number such as a roughness
						// sets only the first and leaves the others as they were.
						for ( size_t component = 0; component < std::min< size_t >(3, reals.size()); ++component )
						{
							slot.value[component] = static_cast< float >(reals[component]);
						}
					}
				}

				void
				material (const PrimSpec & prim, const std::string & path)
				{
					RenderMaterial material;
					material.name = prim.name;
					material.absolutePath = path;

					// The connected surface is preferred; failing that, the first direct child
					// that is a preview surface is taken.
					const PrimSpec * surface = this->connectedShader(prim.property("outputs:surface"), "UsdPreviewSurface");

					if ( surface == nullptr )
					{
						for ( const auto & child : prim.children )
						{
							if ( text(child, "info:id").value_or("") == "UsdPreviewSurface" )
							{
								surface = &child;

								break;
							}
						}
					}

					if ( surface != nullptr )
					{
						PreviewSurface inputs;
						this->input(*surface, "inputs:diffuseColor", inputs.diffuseColor);
						this->input(*surface, "inputs:roughness", inputs.roughness);
						this->input(*surface, "inputs:metallic", inputs.metallic);
						this->input(*surface, "inputs:opacity", inputs.opacity);
						this->input(*surface, "inputs:opacityThreshold", inputs.opacityThreshold);
						this->input(*surface, "inputs:normal", inputs.normal);
						material.surfaceShader = inputs;
					}

					// The index is read before the push, so it is the position the material is
					// about to take. A material without a preview surface is recorded too, so
					// bindings to it still resolve.
					m_materialIds.emplace(path, static_cast< int32_t >(m_scene.materials.size()));
					m_scene.materials.push_back(std::move(material));
				}

				/** @brief The slot-0 coordinates: primvars:st, expanded through its indices when it has some. */
				std::vector< std::array< float, 2 > >
				coordinates (const PrimSpec & prim, const std::string & path)
				{
					// With values (a, b, c) and indices (2, 0, 2) the result is (c, a, c), one
					// entry per index. One index out of range discards the whole set, since
					// dropping a single entry would shift those behind it.
					auto values = tuples< 2 >(valueOf(prim, "primvars:st"));
					const auto * indexValue = valueOf(prim, "primvars:st:indices");

					if ( indexValue == nullptr || values.empty() )
					{
						return values;
					}

					std::vector< std::array< float, 2 > > expanded;
					expanded.reserve(indexValue->integers.size());

					for ( const auto index : indexValue->integers )
					{
						if ( index < 0 || static_cast< uint64_t >(index) >= values.size() )
						{
							m_warnings += "the texture coordinate indices of '" + path + "' name coordinates it does not have; they are dropped\n";

							return {};
						}

						expanded.push_back(values[static_cast< size_t >(index)]);
					}

					return expanded;
				}

				// Reads a mesh prim, triangulates its faces, appends it to the scene and answers
				// its index. A mesh without points or faces is still appended, with empty lists.
				int32_t
				mesh (const PrimSpec & prim, const std::string & path)
				{
					RenderMesh mesh;
					mesh.primName = prim.name;
					mesh.absolutePath = path;
					mesh.points = tuples< 3 >(valueOf(prim, "points"));
					mesh.faceVertexCounts = indices(valueOf(prim, "faceVertexCounts"));
					mesh.faceVertexIndices = indices(valueOf(prim, "faceVertexIndices"));
					mesh.normals = tuples< 3 >(valueOf(prim, "normals"));

					// The primvar is read only when the plain attribute yields nothing usable.
					if ( mesh.normals.empty() )
					{
						mesh.normals = tuples< 3 >(valueOf(prim, "primvars:normals"));
					}

					if ( auto st = this->coordinates(prim, path); !st.empty() )
					{
						mesh.texcoords.emplace(0, std::move(st));
					}

					mesh.doubleSided = number(prim, "doubleSided").value_or(0.0) != 0.0;
					mesh.materialId = this->boundMaterial(path);

					/* Fan triangulation; the counts must not ask for more indices than there are. */
					uint64_t consumed = 0;

					for ( const auto count : mesh.faceVertexCounts )
					{
						// consumed is 64 bits wide, so the sum cannot wrap even for a count of
						// 4294967295, which is what a negative count was turned into. Triangles
						// made from the faces before this one are kept.
						if ( consumed + count > mesh.faceVertexIndices.size() )
						{
							m_warnings += "the faces of '" + path + "' ask for more than its " + std::to_string(mesh.faceVertexIndices.size()) + " indices; its triangles stop there\n";

							break;
						}

						// Every triangle starts at the face's first corner: a quad with indices
						// 10, 11, 12, 13 gives (10, 11, 12) and (10, 12, 13). Faces with fewer
						// than three corners give none, but their indices are still consumed below
						// so the next face starts at the right place.
						for ( uint32_t corner = 1; count >= 3 && corner + 1 < count; ++corner )
						{
							mesh.triangulatedFaceVertexIndices.insert(mesh.triangulatedFaceVertexIndices.end(), {mesh.faceVertexIndices[consumed], mesh.faceVertexIndices[consumed + corner], mesh.faceVertexIndices[consumed + corner + 1]});
							mesh.triangulatedFaceVertexCounts.push_back(3);
						}

						consumed += count;
					}

					const auto id = static_cast< int32_t >(m_scene.meshes.size());
					m_scene.meshes.push_back(std::move(mesh));

					return id;
				}

				// Appends a light and answers its index. Inputs that are not authored keep the
				// defaults of RenderLight, and all inputs are read whatever the kind of light.
				int32_t
				light (const PrimSpec & prim, const std::string & path, LightKind kind)
				{
					RenderLight light;
					light.kind = kind;
					light.name = prim.name;
					light.absolutePath = path;

					if ( const auto color = tuples< 3 >(valueOf(prim, "inputs:color")); !color.empty() )
					{
						light.color = color.front();
					}

					light.intensity = static_cast< float >(number(prim, "inputs:intensity").value_or(light.intensity));
					light.exposure = static_cast< float >(number(prim, "inputs:exposure").value_or(light.exposure));
					light.radius = static_cast< float >(number(prim, "inputs:radius").value_or(light.radius));
					light.width = static_cast< float >(number(prim, "inputs:width").value_or(light.width));
					light.height = static_cast< float >(number(prim, "inputs:height").value_or(light.height));
					light.shapingConeAngle = static_cast< float >(number(prim, "inputs:shaping:cone:angle").value_or(light.shapingConeAngle));
					light.shapingConeSoftness = static_cast< float >(number(prim, "inputs:shaping:cone:softness").value_or(light.shapingConeSoftness));

					const auto id = static_cast< int32_t >(m_scene.lights.size());
					m_scene.lights.push_back(std::move(light));

					return id;
				}

				const Stage & m_stage;
				RenderScene & m_scene;
				std::string & m_warnings;
				// Material prim path to index in the scene's materials; filled by the first walk
				// of run and only read afterwards.
				std::map< std::string, int32_t > m_materialIds;
				// Shader prim path to index in the scene's textures, so a shader feeding several
				// inputs makes one texture.
				std::map< std::string, int32_t > m_textureIds;
		};
	}

	Matrix4d
	multiply (const Matrix4d & a, const Matrix4d & b) noexcept
	{
		Matrix4d result{};

		for ( size_t row = 0; row < 4; ++row )
		{
			for ( size_t column = 0; column < 4; ++column )
			{
				// With row vectors, a acts first and b second: p · (a · b) equals (p · a) · b.
				result[row][column] = a[row][0] * b[0][column] + a[row][1] * b[1][column] + a[row][2] * b[2][column] + a[row][3] * b[3][column];
			}
		}

		return result;
	}

	// Composes the operations named in xformOpOrder; an operation that has a value but is not
	// listed there has no effect. On false, the matrix still holds those that could be read and
	// error names the others.
	bool
	localTransform (const PrimSpec & prim, Matrix4d & matrix, bool & resetsStack, std::string & error)
	{
		matrix = IdentityMatrix;
		resetsStack = false;
		const auto * order = valueOf(prim, "xformOpOrder");

		if ( order == nullptr )
		{
			return true;
		}

		bool readable = true;

		/* The first operation listed is the outermost: each one comes before (is applied ahead of) those listed earlier. */
		for ( const auto & entry : order->texts )
		{
			std::string_view operation{entry};

			if ( operation == "!resetXformStack!" )
			{
				resetsStack = true;
				// Whatever was listed before the reset is discarded; only the operations after it
				// count.
				matrix = IdentityMatrix;

				continue;
			}

			const bool inverted = operation.starts_with("!invert!");

			if ( inverted )
			{
				operation.remove_prefix(8);
			}

			if ( !operation.starts_with("xformOp:") )
			{
				error += "unknown operation '" + entry + "'; ";
				readable = false;

				continue;
			}

			// An operation may carry a suffix: "xformOp:translate:pivot" has the kind "translate",
			// while its value is looked up under the full name.
			auto kind = operation.substr(8);
			kind = kind.substr(0, kind.find(':'));
			const auto * value = valueOf(prim, operation);
			Matrix4d step;

			if ( value == nullptr || !operationMatrix(kind, *value, step) )
			{
				error += "no usable value for '" + std::string{operation} + "'; ";
				readable = false;

				continue;
			}

			// The new step goes on the left, so it acts before those already gathered. For the
			// order translate, rotateZ the result is rotateZ · translate: a point is turned first
			// and moved second.
			matrix = multiply(inverted ? inverse(step) : step, matrix);
		}

		return readable;
	}

	bool
	convertToRenderScene (const Stage & stage, RenderScene & scene, std::string & warnings, std::string & /*errors*/)
	{
		// Starting from an empty scene matters: the converter derives its indices from the list
		// sizes.
		scene = RenderScene{};
		Converter{stage, scene, warnings}.run();

		return true;
	}

	bool
	buildXformNodeFromStage (const Stage & stage, std::vector< XformNode > & roots, std::string & errors)
	{
		// Resizing would keep nodes already in the vector, with their old children, so it is
		// emptied first.
		roots.clear();
		std::string warnings;
		buildTree(stage.rootPrims, roots, [&warnings] (const PrimSpec & prim, const std::string & path, const Matrix4d & parentWorld, XformNode & node) {
			Matrix4d local;
			node.primName = prim.name;
			node.absolutePath = path;
			node.worldMatrix = worldOf(prim, path, parentWorld, local, warnings);

			return node.worldMatrix;
		});

		(void)errors;

		return true;
	}
}
